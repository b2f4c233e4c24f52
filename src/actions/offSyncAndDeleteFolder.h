#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/foundation/Error.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/AlertView.h"
#include "services/SyncPlan.h"
#include "state/ListedItem.h"
#include "state/SyncedDeleteJournal.h"

class StorageRequests;

// Turns sync off for one synced folder, or deletes a synced folder on the device and on Dropbox, after
// asking. A synced folder holding other synced folders is deleted only after each of those was asked
// about and deleted, innermost first; a Cancel, a failure or anything kept there leaves the outer
// folder untouched.
// A delete is bound to the list the person chose the folder from, as a list's own folder delete is, and
// goes through the same requests (StorageRequests::remove): the device folder entry by entry, each only
// while older than that listing, and what arrived since stays and is named. The pair is off before
// anything is deleted, so that what stays on either side is an ordinary folder, and the person is told so.
// On Dropbox only the folder the pair was last synced with goes: the folder at its path is looked up,
// and when it is another one (made there since by someone else) or a file, nothing is deleted there
// and the person is told. Nor is it deleted when it holds anything added or changed on Dropbox since the
// pair was last in sync: the person never saw that, and is told what it is. Otherwise it steps aside,
// is read there and goes by its id only if nothing in it was saved after that look; else it is put back.
// A delete is recorded (SyncedDeleteJournal) before the pair goes and before each half begins, and the
// device folder is emptied under a scratch name: a stop at any moment is settled at the next start
// (SyncedDeleteSettle), which tells what stands where.
// What a stopped sync run of the pair left aside on Dropbox (SyncAsideJournal) is settled as the pair is
// turned off, and before a delete looks at the folder, which stays while any of it cannot be settled.
// Nobody needs to hold it: its alert, delayed clean-up and Dropbox request keep it alive, and a worker
// waiting for the folders inside is held by the worker it waits for.
class offSyncAndDeleteFolder : public platform::ui::AlertViewDelegate,
                               public platform::clouds::dropbox::DBRestClientDelegate,
                               public std::enable_shared_from_this<offSyncAndDeleteFolder> {
public:
    static std::shared_ptr<offSyncAndDeleteFolder> create() {
        return std::shared_ptr<offSyncAndDeleteFolder>(new offSyncAndDeleteFolder());
    }

    void offSyncFolderAtPathWithNsviagetioView(const std::string& path, std::shared_ptr<platform::ui::View> view);
    // `folder`: the synced device folder as the list the person chose it from showed it.
    void deleteSyncFolderWithNsviagetioView(const ListedItem& folder, std::shared_ptr<platform::ui::View> view);
    // Deletes the synced folders at or in the device folder `row` (a row of a device list) that lie inside
    // none of the others; the others are asked about by the folder holding them. Each is bound to the
    // row's listing: what arrived in it since stays.
    static void deleteSyncFoldersWithView(const ListedItem& row, const std::shared_ptr<platform::ui::View>& view);
    // The device folder at `path`, as of now, bound to a listing taken at `listedAt`.
    static ListedItem listedDeviceFolder(const std::string& path, platform::foundation::WallTime listedAt);

    bool isDeleteOperation() const { return m_isDeleteOperation; }
    const std::string& stringLocalPath() const { return m_stringLocalPath; }
    const std::shared_ptr<platform::hud::ProgressHUD>& HUD() const { return m_HUD; }

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;
    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;

private:
    offSyncAndDeleteFolder() = default;

    // The next synced folder inside the one to delete, or the question about the folder itself.
    void askNextInside();
    void ended(bool deleted);
    void ask(const std::string& path, std::shared_ptr<platform::ui::View> view, bool deleting,
             const std::string& message, int tag);
    void cleanUp();
    // Ends the work: an alert that names what failed at once, else "Completed" once the HUD has
    // said "Please wait..." for its second.
    void finish(const std::string& failure);
    void showCompletedWhenDue();
    // Settles what stopped runs left aside in the Dropbox folder, then looks at what it holds.
    void settleAsidesThenLook();
    // Ends the work with the device's failure, if any, and why the Dropbox folder stayed.
    void dropboxFolderKept(const std::string& why);
    // Writes the delete's record as it stands now; an error the person reads when it can't be kept.
    platform::foundation::Status recordStep(SyncedDeleteRecord::Step step);
    // The device folder steps aside under its scratch name, and what it held as listed is removed there:
    // nothing partial ever stands under its name.
    void deleteDeviceFolder();
    // What was saved in the device folder after the listing stays: the folder takes a free name again.
    void keepDeviceRest(const platform::foundation::Error& why);
    // The device folder has been dealt with: on to the Dropbox folder, if the pair had one.
    void deviceAnswered(const platform::foundation::Status& status);
    // The Dropbox folder of the pair, checked as synced before, through the list's bound delete.
    void deleteDropboxFolder(const std::string& id);

    std::deque<std::string> m_inside;  // synced folders inside, not asked about yet
    std::optional<ListedItem> m_listed;  // the device folder a delete is bound to
    // The delete's record, kept from before the pair goes until both halves have ended; it stays for
    // the next start when what stays on the device could not take its name back.
    std::optional<SyncedDeleteRecord> m_record;
    bool m_recordStaysForNextStart = false;
    bool m_pairOff = false;
    std::shared_ptr<StorageRequests> m_requests;
    std::optional<platform::foundation::WallTime> m_dropboxListedAt;  // the service's time of its look
    std::function<void(bool deleted)> m_onEnd;
    std::string m_stringLocalPath;
    bool m_isDeleteOperation = false;
    std::shared_ptr<platform::ui::View> m_superView;
    std::shared_ptr<platform::hud::ProgressHUD> m_HUD;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;
    std::string m_dropBoxPath;  // as the registry had it before the pair was turned off
    std::string m_recordedDropboxId;  // the pair's Dropbox folder as last synced; empty when never recorded
    std::string m_dropboxFolderKey;
    SyncStatus m_recordedStatus;      // what the pair held when last in sync, keyed below the folder
    bool m_listingContents = false;   // the Dropbox folder's listing is asked for, not yet its identity
    std::string m_localFailure;
    bool m_waitedOneSecond = false;
    bool m_succeeded = false;
};
