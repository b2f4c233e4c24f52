#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "actions/FolderAddress.h"
#include "state/ListedItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "services/SharedDriveService.h"
#include "state/CloudSignIns.h"
#include "state/RemovalGate.h"
#include "state/WrittenFile.h"

namespace platform::clouds::dropbox {
class DBRestClient;
}
namespace platform::net {
struct RetryWait;
}
struct ReplaceRecord;
namespace platform::clouds::live {
class LiveConnectClient;
struct LiveOperation;
}

// The requests the file actions screen and its runs make of the four storages, each answered once
// through its completion on the main run loop (never inside the call): fetch a file into a device
// path, store a device file into a folder, delete or rename an item (only while it is still the one
// listed), copy or move a file within one cloud, list a folder, make a folder, ask for a share link. Content always travels between files on disk, never as
// a whole-file buffer. The operation that made the object owns
// it; a pending cloud request holds it until answered, or until the program's end cancels it. After
// cancel() no completion runs any more, so a cancelled operation can never take a late answer for its
// next step.
class StorageRequests : public std::enable_shared_from_this<StorageRequests> {
public:
    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(platform::foundation::Status)>;
    // The name the destination stored the file under (a cloud may rename it on a clash).
    using Stored = std::function<void(platform::foundation::Result<std::string>)>;

    // One entry of a folder listing, in the storage's order: `id` the service's identifier (Dropbox,
    // SkyDrive, Google Drive); for a Google Drive file the address its content is fetched from (none for
    // the service's own documents); `revision` the version listed (a Dropbox file's rev, a SkyDrive
    // item's eTag, a Google Drive file's checksum); `device` what the device entry was when listed.
    struct Entry {
        std::string name;
        bool isFolder = false;
        std::string id;
        std::string address;
        std::string revision;
        std::optional<platform::foundation::DeviceItemState> device;
        // When the listing was taken (see ListedItem::listedAt): every listing gives its entries one;
        // a store's or a new folder's answer gives the time the service answered where it tells one.
        std::optional<platform::foundation::WallTime> listedAt;
        // A SkyDrive item's content version, which a rename keeps where `revision` changes (none elsewhere).
        std::string contentRevision;
        // A file's content checksum as the service keeps it, as a listing gives it: Dropbox's content_hash,
        // SkyDrive's quickXorHash, Google Drive's md5 (none for the device, for a folder, and elsewhere).
        std::string contentHash;
    };
    // What a store or a new folder answers with: the item as made.
    using Made = std::function<void(platform::foundation::Result<Entry>)>;
    // The record an entry of `folder`'s listing gives a destructive request, with the listing's time
    // (an entry that carries none gives the earliest time there is, by which no folder is removed).
    static ListedItem listedItem(const FolderAddress& folder, const Entry& entry);

    // Every request belongs to the sign-ins `signIns` (by default those of now): once a cloud's account
    // is signed out or signed in again, its requests fail as those of a signed-out account do. A run
    // that makes several sets of requests gives each the sign-ins it began under.
    static std::shared_ptr<StorageRequests> create(CloudSignIns signIns = CloudSignIns::current());
    // `kept` while it belongs to the sign-ins of now, else a new set put in its place: for a screen
    // that keeps one set for the listings and folders the person asks for, each begun when asked.
    static const std::shared_ptr<StorageRequests>& ofPresentSignIns(std::shared_ptr<StorageRequests>& kept);
    // Whether a store or relocate was refused because the device already has the name: the person's to
    // resolve, where any other failure is an error.
    static bool isNameTaken(const platform::foundation::Error& error);
    // Whether a replace, remove or rename was refused because the item is no longer the one listed
    // (someone changed, replaced, moved or removed it); nothing was done to it then.
    static bool isChangedSinceListed(const platform::foundation::Error& error);
    // Whether a request found nothing at the address it named (the item or folder gone).
    static bool isGone(const platform::foundation::Error& error);
    // Whether the error is one these requests told in their own words (a refusal, a device fault naming
    // the item as the person sees it), rather than a client's or the system's.
    static bool isOwnWords(const platform::foundation::Error& error);
    ~StorageRequests();

    // The complete file at `into`; nothing there otherwise.
    void fetch(const FileAddress& file, const std::filesystem::path& into, Progress progress, Done done);
    // A device destination takes `from` over (it must be the caller's own scratch file) and never
    // replaces a file of that name: the store is refused instead. The answer is the file as stored: the
    // name the destination gave it (a cloud may rename it on a clash), and on SkyDrive and Google Drive
    // its identifier and version.
    void store(const std::filesystem::path& from, const FolderAddress& folder, const std::string& name,
               Progress progress, Made made);
    // How a removal ends: gone, or, on Google Drive, in the trash (a person's own delete there goes to
    // the trash; elsewhere the service keeps what it keeps of a delete).
    enum class Removal { Delete, ToTrash };
    // Removes `item` only while it is still the one listed, and refuses with an
    // isChangedSinceListed error (its message names the item) otherwise, touching nothing. A folder goes
    // with what it holds now, save what was saved in it after the listing. The device compares the entry
    // (by its own bytes, so a name a cloud could not take is still deleted) right before removing it; a
    // folder's tree goes entry by entry, each only while its change time is older than the listing,
    // and a folder only once empty (rmdir): what is newer stays where it is and is named, refused
    // with an isChangedSinceListed error. Dropbox deletes a file with its listed rev as parent_rev; a
    // folder, read just before, steps aside in one request, and goes by its identifier only if nothing
    // in it was saved after the listing (it is put back otherwise); SkyDrive reads the item's folder
    // just before and deletes with If-Match on the listed eTag (a folder's moves with what it holds);
    // Google Drive reads id, folder, kind, trash and checksum just before, and a folder's tree for
    // anything made or saved after the listing. Device folders holding a synced folder are refused.
    void remove(const ListedItem& item, Done done, Removal how = Removal::Delete);
    // What the program itself wrote, as recorded while it wrote it (WrittenRecord), entry by entry and
    // deepest first: a file only while it is as written (Dropbox: its rev as parent_rev; SkyDrive:
    // If-Match on its eTag once its folder is read; Google Drive: its id, folder and checksum read just
    // before), a folder only while it is still that folder and, read just before, holds nothing (a
    // window of one request), by its identifier. What no longer matches, and whatever the program did
    // not write, stays and is named in the outcome; a failure ends the removal there. The device's go
    // through RemovalGate.
    using Removed = std::function<void(RemovalOutcome)>;
    void remove(const WrittenRecord& written, Removed removed, Removal how = Removal::Delete);
    // The old item a replace set aside under its scratch name, bound to the person's listing as
    // remove is; but a Dropbox folder is not stepped aside a second time: its scratch name already
    // keeps it out of the way of what writes by path, and a Cancel or a stop then finds it where the
    // replace's record says it is. It is read there and goes by its identifier only if nothing in it
    // was saved after the listing.
    void removeSetAside(const ListedItem& item, Done done, Removal how);
    // The folder `item`, once its caller has read it empty, only while it is still the one listed and
    // still empty: the device removes it with rmdir, which refuses a folder holding anything; Dropbox
    // steps it aside, reads it there and deletes it by its identifier only if it is still empty (else
    // puts it back, refused with an isChangedSinceListed error); SkyDrive and Google Drive as remove does
    // (SkyDrive's folder eTag moves with what it holds, so the service refuses one that gained an item).
    void removeEmptiedFolder(const ListedItem& item, Done done, Removal how);
    // Whether `item` still lies in the folder it was listed in, as that very item (by its identifier),
    // whatever version it has now: refused with an isChangedSinceListed error otherwise. Nothing to
    // ask on the device or Dropbox, whose items are named by their path.
    void confirmInPlace(const ListedItem& item, Done done);
    // A listed folder as a place to list: by its path where the storage names items so, else by its
    // identifier.
    static FolderAddress placeOf(const ListedItem& folder);
    // `from` becomes the content of the file `replaced` (as listed in `folder`) in one step of the
    // storage's own: until the new content is complete the old file stays as it was, and a failure
    // leaves it so. The device renames `from` (the caller's own scratch file) over it while it is still
    // the entry listed; Dropbox replaces only the revision listed. SkyDrive and Google Drive refuse:
    // they would overwrite whatever version stands there now and find damaged bytes only once they
    // stand in the old file's place, so a transfer run replaces a file there under a scratch name (TransferRun).
    void replace(const std::filesystem::path& from, const FolderAddress& folder, const Entry& replaced,
                 Progress progress, Stored stored);
    // Within one storage (both addresses on it), a file or, except for a device copy, a whole folder;
    // the device moves by renaming, never replacing. A move, as rename is, is refused with an
    // isChangedSinceListed error (touching nothing) when the item is no longer the one listed, or when
    // the folder it was going to is gone (each named); a copy needs only the item's address.
    void relocate(const ListedItem& item, const FolderAddress& folder, bool move, Stored stored);
    // The Dropbox item known by `id`, wherever it lies now, removed only while it is still called
    // `name` (a name the program gives its own items for a while): one renamed meanwhile is someone's
    // and stays, refused with an isChangedSinceListed error. No item of that identifier is an isGone error.
    void removeDropboxItemById(const std::string& id, const std::string& name, Done done);
    // The files of the Dropbox folder `folder` at any depth, as a copy of it made now would write them.
    // A folder whose listing left items out is refused: a copy's record of it would not be whole.
    void readDropboxFilesToCopy(const FolderAddress& folder, std::function<void(platform::foundation::Result<std::vector<WrittenFile>>)> read);
    // The program's own Dropbox folder `item` (its listing time never compared), made by a copy that
    // wrote `written` into it: only the files that still match one of them go, each bound to the rev it
    // has then; then the folder steps aside, is read there and goes by its identifier only if nothing
    // but folders is left in it. What
    // another device saved into it stays with it under its name, refused with an isChangedSinceListed
    // error that names it.
    void removeWrittenDropboxFolder(const ListedItem& item, std::vector<WrittenFile> written, Done done);
    // Gives a file or folder another name in the folder it is in, in one request of the storage's own
    // (a folder keeps whatever it holds); refused when the name is taken (Google Drive, which allows two
    // items of one name, excepted), and, as remove is, when the item is no longer the one listed. A
    // cloud item keeps its identifier.
    void rename(const ListedItem& item, const std::string& newName, Stored stored);

    // Whether a folder the person chose from a listing (`folder.listedId`) still stands as chosen, to
    // take what is sent there: on Dropbox, where an upload names its folder by path and the service
    // makes a missing one again, the folder at that path must still have that identifier (one renamed,
    // moved or deleted meanwhile is refused); on Google Drive, which takes items into a trashed
    // folder, the folder of that identifier must be there and out of the trash. Refused with an
    // isChangedSinceListed error. Nothing needs checking for a folder not chosen from a listing, nor
    // on the device or SkyDrive, which refuse a store into a folder that is gone.
    void confirmFolder(const FolderAddress& folder, Done done);
    // Whether confirmFolder has anything to ask about `folder`.
    static bool confirmsFolder(const FolderAddress& folder);
    using Listed = std::function<void(platform::foundation::Result<std::vector<Entry>>)>;
    // The entries alone: the items a listing could not read (see Listing) are not among them.
    void list(const FolderAddress& folder, Listed listed);
    // A folder's entries with the items there all the same that no entry stands for (entries a Dropbox
    // listing left out), each named in `leftOut` in a line for the person: a copy without them is not
    // whole, and a folder holding them is not empty.
    struct Listing {
        std::vector<Entry> entries;
        std::vector<std::string> leftOut;
    };
    using ListedWhole = std::function<void(platform::foundation::Result<Listing>)>;
    void listWithLeftOut(const FolderAddress& folder, ListedWhole listed);
    // `name` must be one safe path component; an existing device entry of that name is refused.
    void createFolder(const FolderAddress& parent, const std::string& name, Made made);
    // Dropbox and SkyDrive give a link of their own; nothing else has one to ask for.
    void shareLink(const FileAddress& file, Stored link);

    // Told, until the requests are cancelled, of a pause of any of them that the person should be shown
    // (see net::HttpCallbacks::waiting), with the storage it waits on.
    using Waiting = std::function<void(Storage, const platform::net::RetryWait&)>;
    void whenWaiting(Waiting waiting) { m_waiting = std::move(waiting); }
    // Told, until the requests are cancelled, as the request of a store (or a replace) carrying the
    // file's last bytes begins: an upload cut off before then cannot have made a file at the service.
    // Google Drive sends a file in parts and makes it of the last; elsewhere the one request carries
    // them all, and is told of as it begins.
    void whenLastBytesGo(std::function<void()> told) { m_lastBytesGo = std::move(told); }

    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    struct DropboxAnswers;
    struct LiveAnswers;

    explicit StorageRequests(CloudSignIns signIns) : m_signIns(std::move(signIns)), m_drive(m_signIns.googleDrive) {}
    // `then` as a completion that is dropped once the requests are cancelled.
    template <typename Fn>
    auto guarded(Fn then) {
        return [self = shared_from_this(), then = std::move(then)](auto&&... args) {
            if (!self->m_cancelled) then(std::forward<decltype(args)>(args)...);
        };
    }
    void answerSoon(std::function<void()> answer, const char* label);
    // What tells `m_waiting` of a wait on `storage`, while the requests go on.
    std::function<void(const platform::net::RetryWait&)> tellingWaits(Storage storage);
    // A completion for requests whose answer is a name, reporting only whether they succeeded.
    Stored answeringStatus(Done done);
    // The relocate itself, bound to the item's address; SkyDrive's move also to the version listed,
    // which the service compares in the same step.
    void relocateFile(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish);
    using Refused = std::function<void(platform::foundation::Error)>;
    // What a check of a listed item compares: its identity, place and version, or its identity and
    // place alone (a folder whose content may have changed).
    enum class Bound { ToVersion, ToPlace };
    // `then` runs only while the item is still the one listed; otherwise `refused` hears why (never
    // inside the call).
    void whileListed(const ListedItem& item, std::string_view notDone, std::function<void()> then, Refused refused,
                     Bound bound = Bound::ToVersion);

    // A cloud item only while it is the one recorded, by its identity and version: the service's own
    // check where it has one (Dropbox's parent_rev, SkyDrive's If-Match), else read just before. What a
    // folder holds is not looked at here.
    void removeAsRecorded(const ListedItem& item, Stored answer, Removal how);
    // One removal of a WrittenRecord in progress: the entries deepest first, the next one, what stays.
    struct WrittenRemoval;
    void removeNextWritten(const std::shared_ptr<WrittenRemoval>& removal, Removal how, Removed finish);
    // The written folder `folder` while it holds nothing; what it holds is named, unless it was written too.
    void removeWrittenFolder(const std::shared_ptr<WrittenRemoval>& removal, const ListedItem& folder, Removal how,
                             Stored answer);

    // Each storage's arms of the requests above, given completions already guarded.
    // The device (StorageRequests_Device.cpp).
    void fetchFromDevice(const FileAddress& file, const std::filesystem::path& into, Stored finish);
    // Links `from` in under `name`; `moveSource` then removes it from where it was.
    void storeOnDevice(const std::filesystem::path& from, const FolderAddress& folder, const std::string& name,
                       bool moveSource, Stored stored);
    void replaceOnDevice(const std::filesystem::path& from, const FolderAddress& folder, const Entry& replaced,
                         Stored finish);
    void checkOnDevice(const ListedItem& item, std::string_view notDone, std::function<void()> then, Refused refused);
    void removeFromDevice(const ListedItem& item, Stored finish,
                          RemovalGate::Folders folders = RemovalGate::Folders::WithWhatItHolds);
    void renameOnDevice(const ListedItem& item, const std::string& newName, Stored finish);
    void relocateOnDevice(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish);
    void moveDeviceFolder(const std::filesystem::path& from, const FolderAddress& folder, const std::string& name,
                          Stored stored);
    void listDevice(const FolderAddress& folder, ListedWhole finish);
    void createDeviceFolder(const FolderAddress& parent, const std::string& name, Made finish);

    // Dropbox (StorageRequests_Dropbox.cpp).
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> dropbox();
    using DropboxStart = std::function<void(platform::clouds::dropbox::DBRestClient&)>;
    // Begins a request on the client with `answers` of its own: the client gives each request the
    // delegate set as it begins, so two requests in flight never take each other's answer.
    void askDropbox(const std::shared_ptr<DropboxAnswers>& answers, const DropboxStart& start);
    void cancelDropbox();
    void fetchFromDropbox(const FileAddress& file, const std::filesystem::path& into, Progress progress, Stored finish);
    void storeOnDropbox(const std::filesystem::path& from, const FolderAddress& folder, const std::string& name,
                        Progress progress, Made finish);
    void replaceOnDropbox(const std::filesystem::path& from, const FolderAddress& folder, const Entry& replaced,
                          Progress progress, Stored finish);
    void checkOnDropbox(const ListedItem& item, std::string_view notDone, std::function<void()> then, Refused refused);
    void removeFromDropbox(const ListedItem& item, Stored answer);
    // What a Dropbox folder stepped aside may hold and still go: nothing saved after the listing (the
    // person's delete), or nothing at all (a move's emptied source, whose files the move removed; a
    // folder of the program's own that it emptied of what it wrote), or no file (the program's own
    // folder a service's copy made).
    enum class AsideGoes { UnlessSavedSinceListing, OnlyIfEmpty, OwnOnlyIfEmpty, OnlyIfNoFileIsLeft };
    // removeWrittenDropboxFolder once the folder is known to be the program's own.
    void removeWrittenFilesOf(const ListedItem& item, const std::vector<WrittenFile>& written, Done finish);
    // The files at `paths` (a full path with the rev it was read in), one at a time, each only in that rev.
    void removeWrittenFiles(std::vector<std::pair<std::string, std::string>> paths, std::size_t index, std::function<void()> then);
    // A folder, once read as listed, steps aside in one request under a replace's scratch name (a record
    // puts it back at the next start after a stop), what it holds is read there, and it goes by its
    // identifier only if that is what `goes` lets go; else it is put back. Aside, nothing that writes
    // by path reaches it between that reading and the delete.
    void deleteDropboxFolderAside(const ListedItem& item, AsideGoes goes, Stored answer);
    // Where the folder a move to its scratch name answered `failed` for lies now: aside, it goes on as
    // moved; in its place, it stayed (`failed` is answered); elsewhere or unread, its record stays.
    void findDropboxFolderAside(const ReplaceRecord& aside, const ListedItem& item, AsideGoes goes,
                                platform::foundation::Error failed, Stored answer);
    void deleteDropboxFolderIfUnchanged(const ReplaceRecord& aside, const ListedItem& item, AsideGoes goes, Stored answer);
    void deleteDropboxFolderWhereItLies(const ListedItem& item, Stored answer);
    // Back under its name; `answer` then hears `outcome`. One that can't go back keeps its record.
    void putDropboxFolderBack(const ReplaceRecord& aside, platform::foundation::Result<std::string> outcome, Stored answer);
    // A folder read empty, which goes only if it is still empty once aside: a move's emptied source
    // (`goes` OnlyIfEmpty) or the program's own (OwnOnlyIfEmpty).
    void removeEmptiedDropboxFolder(const ListedItem& item, AsideGoes goes, Stored answer);
    void renameOnDropbox(const ListedItem& item, const std::string& newName, Stored finish);
    void relocateOnDropbox(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish);
    void listDropbox(const FolderAddress& folder, ListedWhole finish);
    void confirmDropboxFolder(const FolderAddress& folder, Done finish);
    void createDropboxFolder(const FolderAddress& parent, const std::string& name, Made finish);
    void dropboxShareLink(const FileAddress& file, Stored finish);

    // SkyDrive (StorageRequests_SkyDrive.cpp).
    using SkyDriveStart =
        std::function<std::shared_ptr<platform::clouds::live::LiveOperation>(platform::clouds::live::LiveConnectClient&)>;
    // Starts a request on the state object's client while it is signed in, keeping its operation so
    // that a cancel stops it; otherwise `answers` hear why.
    void askSkyDrive(const std::shared_ptr<LiveAnswers>& answers, const SkyDriveStart& start);
    void cancelSkyDrive();
    void fetchFromSkyDrive(const FileAddress& file, const std::filesystem::path& into, Progress progress, Stored finish);
    void storeOnSkyDrive(const std::filesystem::path& from, const FolderAddress& folder, const std::string& name,
                         Progress progress, Made finish);
    void checkOnSkyDrive(const ListedItem& item, std::string_view notDone, std::function<void()> then, Refused refused,
                         Bound bound);
    void removeFromSkyDrive(const ListedItem& item, Stored answer);
    // By its identifier alone, once its caller has read it empty: a folder's eTag moves with what it holds.
    void removeEmptySkyDriveFolder(const ListedItem& item, Stored answer);
    void renameOnSkyDrive(const ListedItem& item, const std::string& newName, Stored finish);
    void relocateOnSkyDrive(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish);
    void listSkyDrive(const FolderAddress& folder, ListedWhole finish);
    void createSkyDriveFolder(const FolderAddress& parent, const std::string& name, Made finish);
    void skyDriveShareLink(const FileAddress& file, Stored finish);

    // Google Drive (StorageRequests_GoogleDrive.cpp).
    // Runs `query` on the service, telling of its waits.
    void askDrive(platform::clouds::gdrive::GDriveQuery query, platform::clouds::gdrive::GDriveService::Completion done);
    void fetchFromDrive(const FileAddress& file, const std::filesystem::path& into, Progress progress, Stored finish);
    void storeOnDrive(const std::filesystem::path& from, const FolderAddress& folder, const std::string& name,
                      Progress progress, Made finish);
    void checkOnDrive(const ListedItem& item, std::string_view notDone, std::function<void()> then, Refused refused,
                      Bound bound);
    void removeFromDrive(const ListedItem& item, Stored answer, Removal how);
    void removeDriveItem(const ListedItem& item, Stored answer, Removal how);
    // askDrive for the Drive comparisons the item workers share (drive_listed_removal), its answers
    // dropped once the requests are cancelled.
    std::function<void(platform::clouds::gdrive::GDriveQuery, platform::clouds::gdrive::GDriveService::Completion)> driveAsker();
    void renameOnDrive(const ListedItem& item, const std::string& newName, Stored finish);
    void relocateOnDrive(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish);
    void listDrive(const FolderAddress& folder, ListedWhole finish);
    void confirmDriveFolder(const FolderAddress& folder, Done finish);
    void createDriveFolder(const FolderAddress& parent, const std::string& name, Made finish);

    CloudSignIns m_signIns;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_dropbox;
    SharedDriveService m_drive;
    std::vector<std::weak_ptr<platform::clouds::live::LiveOperation>> m_skyDriveOperations;
    Waiting m_waiting;
    std::function<void()> m_lastBytesGo;
    bool m_cancelled = false;
    platform::foundation::TaskHandle m_cancelAtEnd;
};
