#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/AlertView.h"
#include "services/SyncPlan.h"

// Turns sync off for one synced folder, or deletes a synced folder on the device and on Dropbox, after
// asking. A synced folder holding other synced folders is deleted only after each of those was asked
// about and deleted, innermost first; a Cancel or a failure there leaves the outer folder untouched.
// On Dropbox only the folder the pair was last synced with goes: the folder at its path is looked up,
// and when it is another one (made there since by someone else) or a file, nothing is deleted there
// and the person is told; otherwise the delete names the folder by its id, so that nothing put in
// its place meanwhile goes instead. A pair recorded without the folder's id trusts the folder looked up.
// Nor is it deleted when it holds anything added or changed on Dropbox since the pair was last in sync:
// the person never saw that, and is told what it is.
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
    void deleteSyncFolderWithNsviagetioView(const std::string& path, std::shared_ptr<platform::ui::View> view);
    // Deletes each synced folder of `paths` (as CountFolderToSync::followDeviceFolder lists them) that lies
    // inside none of the others; the others are asked about by the folder holding them.
    static void deleteSyncFoldersWithView(const std::vector<std::string>& paths,
                                          const std::shared_ptr<platform::ui::View>& view);

    bool isDeleteOperation() const { return m_isDeleteOperation; }
    const std::string& stringLocalPath() const { return m_stringLocalPath; }
    const std::shared_ptr<platform::hud::ProgressHUD>& HUD() const { return m_HUD; }

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;
    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientDeletedPath(platform::clouds::dropbox::DBRestClient&, const std::string& path) override;
    void restClientDeletePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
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

    std::deque<std::string> m_inside;  // synced folders inside, not asked about yet
    std::function<void(bool deleted)> m_onEnd;
    std::string m_stringLocalPath;
    bool m_isDeleteOperation = false;
    std::shared_ptr<platform::ui::View> m_superView;
    std::shared_ptr<platform::hud::ProgressHUD> m_HUD;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;
    std::string m_dropBoxPath;
    std::string m_recordedDropboxId;  // the pair's Dropbox folder as last synced; empty when never recorded
    std::string m_dropboxFolderKey;
    SyncStatus m_recordedStatus;      // what the pair held when last in sync, keyed below the folder
    bool m_listingContents = false;   // the Dropbox folder's listing is asked for, not yet its identity
    std::string m_localFailure;
    bool m_waitedOneSecond = false;
    bool m_succeeded = false;
};
