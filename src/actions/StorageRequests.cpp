/*
 * Carries out file and folder work on the device, Dropbox, SkyDrive and Google Drive behind one
 * set of calls. Each public operation wraps the caller's callback, then switches on the storage in
 * the address and hands over to that storage's own routine. Refusals found here are answered
 * through the run loop, not inside the call. Failures share one error domain whose codes tell a
 * taken name, a change since the listing, an absence and a client's failure apart, and the
 * wrappers use those codes to reword a message with the item's name. Cancelling sets a shared flag
 * before the clients are stopped.
 */
#include "actions/StorageRequests.h"

#include <utility>

#include "actions/ListedChangeTexts.h"
#include "actions/StorageRequestsErrors.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpTransport.h"

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = "StorageRequests";

// The code, not the message, decides how a failure is treated later: the predicates below read it,
// and remove(), rename() and relocate() replace the text of some codes. A new failure needs the
// code whose treatment it should get.
constexpr int kFailed = 1;
constexpr int kNameTaken = 2;
constexpr int kChangedSinceListed = 3;
constexpr int kGone = 4;
// A client's failure, in the client's words.
constexpr int kClientFailed = 5;
// Another device saved into a folder after it was listed: it was kept.
constexpr int kNewerKept = 6;

}  // namespace

namespace storage_requests {

Error failure(std::string message) { return Error{kDomain, kFailed, std::move(message)}; }

// A transport error goes through untouched, so its own domain and code stay readable. Another
// client error keeps its text and system code but takes kClientFailed, which makes isOwnWords()
// false for it.
Error clientFailure(const Error& cause) {
    if (cause.domain == platform::net::kHttpTransportErrorDomain) return cause;
    return Error{kDomain, kClientFailed, cause.localizedDescription(), cause.systemCode};
}

// Still kFailed, so the predicates see an ordinary failure in the program's own words; the system
// code only rides along.
Error deviceFault(int systemCode, std::string message) {
    Error failed = failure(std::move(message));
    failed.systemCode = systemCode;
    return failed;
}

Error nameTaken() { return Error{kDomain, kNameTaken, "File already exist."}; }

Error changedSinceListed(std::string_view name, std::string_view notDone) {
    return Error{kDomain, kChangedSinceListed, changedSinceListedText(name, notDone)};
}

// Shares its code with changedSinceListed(), so a wrapper that rewords that code also discards
// this message. Whoever needs the exact text to reach the person must answer past such a wrapper,
// as relocate() does for a destination that is gone.
Error changedInOwnWords(std::string message) { return Error{kDomain, kChangedSinceListed, std::move(message)}; }

// isChangedSinceListed() accepts this code but isGoneOrChanged() doesn't. The rewording in
// remove() and rename() therefore leaves this message alone.
Error newerKept(std::string message) { return Error{kDomain, kNewerKept, std::move(message)}; }

Error gone(std::string message) { return Error{kDomain, kGone, std::move(message)}; }

bool isGoneOrChanged(const Error& error) {
    return error.domain == kDomain && (error.code == kChangedSinceListed || error.code == kGone);
}

// Reported as a change, not as kGone, so isGone() is false for it and relocate() doesn't take it
// for a service's "not found".
Error chosenFolderGone() { return changedInOwnWords(chosenFolderChangedText()); }

Result<fs::path> deviceFolder(const std::string& folder) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    // Normalising works on the text alone and must come before the containment check. With
    // documents at /d/Docs, "a/../b" becomes /d/Docs/b, while "../x" becomes /d/x, which no longer
    // lies below it. An absolute folder would replace the documents path altogether in this join,
    // and so faces the same check.
    const fs::path candidate = (documents / folder).lexically_normal();
    if (!platform::foundation::isPathInside(documents, candidate, true))
        return failure("The folder \"" + folder + "\" is outside the device storage.");
    return candidate;
}

// The folder is checked first and its error returned as it is; only then is the name resolved
// against that folder. Both parts have to pass before a path comes back.
Result<fs::path> deviceFile(const std::string& folder, const std::string& name) {
    auto parent = deviceFolder(folder);
    if (!parent.ok()) return parent.error();
    return platform::foundation::containedChild(parent.value(), name);
}

// "a/b.txt" gives "b.txt" and a path without a slash comes back whole. A path ending in a slash
// gives an empty string.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace storage_requests

using namespace storage_requests;

bool StorageRequests::isNameTaken(const Error& error) { return error.domain == kDomain && error.code == kNameTaken; }

// Covers a newer save that was kept as well as a plain change. An absence (kGone) is not included;
// callers that treat both alike use isGoneOrChanged().
bool StorageRequests::isChangedSinceListed(const Error& error) {
    return error.domain == kDomain && (error.code == kChangedSinceListed || error.code == kNewerKept);
}

bool StorageRequests::isGone(const Error& error) { return error.domain == kDomain && error.code == kGone; }

bool StorageRequests::isOwnWords(const Error& error) { return error.domain == kDomain && error.code != kClientFailed; }

std::shared_ptr<StorageRequests> StorageRequests::create(CloudSignIns signIns) {
    auto requests = std::shared_ptr<StorageRequests>(new StorageRequests(std::move(signIns)));
    // A pending answer keeps whoever waits on it, and they keep these requests: once the program
    // ends nobody answers any more, so the requests let go of what waits, taking no step of it.
    requests->m_cancelAtEnd = platform::foundation::RunLoop::main().postAtShutDown(
        [weak = std::weak_ptr<StorageRequests>(requests)] {
            // The posted step holds only a weak pointer, so waiting for the program's end doesn't
            // keep the requests alive. If they are already gone, it does nothing.
            if (const auto self = weak.lock()) self->cancel();
        },
        "storage requests at the end");
    return requests;
}

// `kept` must already point to requests, as it is dereferenced at once. When the sign-ins differ,
// the caller's own pointer is replaced, and the new requests start without the listeners set on
// the old ones. The result refers to that same pointer, so it changes with it.
const std::shared_ptr<StorageRequests>& StorageRequests::ofPresentSignIns(std::shared_ptr<StorageRequests>& kept) {
    if (auto present = CloudSignIns::current(); kept->m_signIns != present) kept = create(std::move(present));
    return kept;
}

StorageRequests::~StorageRequests() {
    m_cancelAtEnd.cancel();
    if (m_dropbox) m_dropbox->cancelAllRequests();
    cancelSkyDrive();
}

// Posting lets the calling function return before the answer runs, so a caller never hears a
// refusal while it is still setting up its own state.
void StorageRequests::answerSoon(std::function<void()> answer, const char* label) {
    platform::foundation::RunLoop::main().post(guarded(std::move(answer)), label);
}

std::function<void(const platform::net::RetryWait&)> StorageRequests::tellingWaits(Storage storage) {
    // Weakly: the client that tells keeps this, and this keeps the client.
    return [weak = weak_from_this(), storage](const platform::net::RetryWait& wait) {
        // The locked pointer also keeps the requests alive during the call, even if the listener
        // lets go of the last other reference.
        const auto self = weak.lock();
        if (!self || self->m_cancelled) return;
        // Through a copy: the owner may cancel the requests as it hears.
        if (const auto tell = self->m_waiting) tell(storage, wait);
    };
}

// Lets routines that answer with a string serve callers who only want success or failure: the
// string is dropped and an error is passed on.
StorageRequests::Stored StorageRequests::answeringStatus(Done done) {
    return guarded([done = std::move(done)](Result<std::string> result) {
        done(result.ok() ? Status::success() : Status(result.error()));
    });
}

ListedItem StorageRequests::listedItem(const FolderAddress& folder, const Entry& entry) {
    ListedItem item({folder.storage, folder.folder, entry.name, {}, entry.address}, entry.isFolder,
                    entry.listedAt.value_or(platform::foundation::WallTime{}));
    // Where paths name things, the address is left without an identifier and the item is found by
    // folder and name. The item's own id and revision below are filled in for every storage.
    if (!traits(folder.storage).namesByPath) item.address.itemId = entry.id;
    item.id = entry.id;
    item.revision = entry.revision;
    item.device = entry.device;
    return item;
}

// The device routine is given no progress callback, so a fetch from the device reports no
// fractions.
void StorageRequests::fetch(const FileAddress& file, const fs::path& into, Progress progress, Done done) {
    auto finish = answeringStatus(std::move(done));
    switch (file.storage) {
        case Storage::Device: return fetchFromDevice(file, into, finish);
        case Storage::Dropbox: return fetchFromDropbox(file, into, std::move(progress), finish);
        case Storage::SkyDrive: return fetchFromSkyDrive(file, into, std::move(progress), finish);
        case Storage::GoogleDrive: return fetchFromDrive(file, into, std::move(progress), finish);
    }
}

void StorageRequests::store(const fs::path& from, const FolderAddress& folder, const std::string& name,
                            Progress progress, Made made) {
    auto finish = guarded(std::move(made));
    switch (folder.storage) {
        case Storage::Device:
            return storeOnDevice(from, folder, name, true, [finish](Result<std::string> stored) {
                if (!stored.ok()) return finish(stored.error());
                finish(Entry{stored.value(), false, {}});
            });
        case Storage::Dropbox:
            // Told before the upload is asked for, whatever the file's size. SingleFileTransfer
            // relies on this to know, when cancelled, whether the destination might still make the
            // file. For Google Drive this switch doesn't tell it.
            if (m_lastBytesGo) m_lastBytesGo();
            return storeOnDropbox(from, folder, name, std::move(progress), finish);
        case Storage::SkyDrive:
            if (m_lastBytesGo) m_lastBytesGo();
            return storeOnSkyDrive(from, folder, name, std::move(progress), finish);
        case Storage::GoogleDrive: return storeOnDrive(from, folder, name, std::move(progress), finish);
    }
}

void StorageRequests::replace(const fs::path& from, const FolderAddress& folder, const Entry& replaced,
                              Progress progress, Stored stored) {
    auto finish = guarded(std::move(stored));
    switch (folder.storage) {
        case Storage::Device: return replaceOnDevice(from, folder, replaced, finish);
        case Storage::Dropbox:
            if (m_lastBytesGo) m_lastBytesGo();
            return replaceOnDropbox(from, folder, replaced, std::move(progress), finish);
        case Storage::SkyDrive:
        case Storage::GoogleDrive:
            // Neither binds an overwrite to the version listed, and both check the bytes only once they
            // stand in the old file's place: a file replacing one there goes up under a scratch name
            // (TransferRun), and this one-step form is refused.
            return answerSoon([finish, name = replaced.name] {
                finish(failure("\"" + platform::foundation::displayableName(name) + "\" can't be replaced in one step on this storage."));
            }, "one-step replace refused");
    }
}

// `notDone` is only a view, and a check may outlast this call; the callers here pass string
// literals, which stay valid. `then` and `refused` are handed on unwrapped, so callers pass
// functions that end in an already guarded callback. `bound` reaches only SkyDrive and Google
// Drive.
void StorageRequests::whileListed(const ListedItem& item, std::string_view notDone, std::function<void()> then,
                                  Refused refused, Bound bound) {
    switch (item.address.storage) {
        case Storage::Device: return checkOnDevice(item, notDone, std::move(then), std::move(refused));
        case Storage::Dropbox: return checkOnDropbox(item, notDone, std::move(then), std::move(refused));
        case Storage::SkyDrive: return checkOnSkyDrive(item, notDone, std::move(then), std::move(refused), bound);
        case Storage::GoogleDrive: return checkOnDrive(item, notDone, std::move(then), std::move(refused), bound);
    }
}

// Success on a storage that names by path means that no check was made, not that the item was
// found there.
void StorageRequests::confirmInPlace(const ListedItem& item, Done done) {
    auto finish = guarded(std::move(done));
    if (traits(item.address.storage).namesByPath)
        return answerSoon([finish] { finish(Status::success()); }, "a path names the place");
    whileListed(item, "removed", [finish] { finish(Status::success()); }, [finish](Error error) { finish(std::move(error)); },
                Bound::ToPlace);
}

void StorageRequests::remove(const ListedItem& item, Done done, Removal how) {
    auto finish = answeringStatus(std::move(done));
    // Whatever refuses the request for a change or an absence, the person hears the item's name.
    Stored answer = [finish, name = item.name()](Result<std::string> result) {
        // A "not found" and a changed version both become the same sentence with the item's name;
        // any other failure keeps its own text.
        if (!result.ok() && isGoneOrChanged(result.error())) result = changedSinceListed(name, "deleted");
        finish(result);
    };
    switch (item.address.storage) {
        case Storage::Device: return removeFromDevice(item, answer);
        case Storage::Dropbox: return removeFromDropbox(item, answer);
        case Storage::SkyDrive: return removeFromSkyDrive(item, answer);
        case Storage::GoogleDrive: return removeFromDrive(item, answer, how);
    }
}

// Only a Dropbox folder takes its own route here. Everything else goes through remove(), with the
// same rewording of refusals.
void StorageRequests::removeSetAside(const ListedItem& item, Done done, Removal how) {
    if (item.address.storage != Storage::Dropbox || !item.isFolder) return remove(item, std::move(done), how);
    auto finish = answeringStatus(std::move(done));
    deleteDropboxFolderWhereItLies(item, [finish, name = item.name()](Result<std::string> result) {
        if (!result.ok() && isGoneOrChanged(result.error())) result = changedSinceListed(name, "deleted");
        finish(result);
    });
}

// The device and Dropbox are told to delete only an empty folder. SkyDrive and Google Drive get
// the same call as in remove(), without that condition, so callers should come here only once the
// folder has been emptied.
void StorageRequests::removeEmptiedFolder(const ListedItem& item, Done done, Removal how) {
    auto finish = answeringStatus(std::move(done));
    Stored answer = [finish, name = item.name()](Result<std::string> result) {
        if (!result.ok() && isGoneOrChanged(result.error())) result = changedSinceListed(name, "deleted");
        finish(result);
    };
    switch (item.address.storage) {
        case Storage::Device: return removeFromDevice(item, answer, RemovalGate::Folders::OnlyIfEmpty);
        case Storage::Dropbox: return removeEmptiedDropboxFolder(item, AsideGoes::OnlyIfEmpty, answer);
        case Storage::SkyDrive: return removeFromSkyDrive(item, answer);
        case Storage::GoogleDrive: return removeFromDrive(item, answer, how);
    }
}

// Turns a listed folder into the address of its inside. By path, "b" inside "a" gives "a/b", and
// "b" at the top gives "b" without a leading slash. Otherwise the identifier alone is the address.
FolderAddress StorageRequests::placeOf(const ListedItem& folder) {
    const Storage storage = folder.address.storage;
    if (!traits(storage).namesByPath) return {storage, folder.address.itemId};
    const std::string& parent = folder.address.folder;
    return {storage, parent.empty() ? folder.name() : parent + "/" + folder.name()};
}

// A copy goes straight to the service, since the source stays where it is. A move runs in up to
// three steps: check the item, move it, and after a "not found" check the item again to learn
// which side is missing.
void StorageRequests::relocate(const ListedItem& item, const FolderAddress& folder, bool move, Stored stored) {
    auto guardedStored = guarded(std::move(stored));
    if (!move) return relocateFile(item, folder, false, guardedStored);
    // The service's own refusal of a version changed since (SkyDrive's) names the item as the check's does.
    Stored finish = [guardedStored, name = item.name()](Result<std::string> result) {
        if (!result.ok() && isChangedSinceListed(result.error())) result = changedSinceListed(name, "moved");
        guardedStored(result);
    };
    // A move takes the item away from where the person saw it: only while it is still that one.
    whileListed(item, "moved", [self = shared_from_this(), item, folder, finish, guardedStored] {
        self->relocateFile(item, folder, true, [self, item, finish, guardedStored](Result<std::string> result) {
            if (result.ok() || !isGone(result.error())) return finish(result);
            // The service's "not found" names neither side: the item, read again, tells which went.
            // Still the one listed, it is the folder chosen for it that is gone. Nothing was moved.
            self->whileListed(item, "moved", [guardedStored, name = item.name()] {
                // Answers through guardedStored, not finish: this error carries the
                // changed-since-listed code, and finish would replace its text with one blaming
                // the item instead of the destination.
                guardedStored(changedInOwnWords(destinationGoneText(name)));
            }, [finish](Error error) { finish(std::move(error)); });
        });
    }, [finish](Error error) { finish(std::move(error)); });
}

// The item's storage alone picks the service, so the folder must belong to the same storage.
void StorageRequests::relocateFile(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish) {
    switch (item.address.storage) {
        case Storage::Device: return relocateOnDevice(item, folder, move, finish);
        case Storage::Dropbox: return relocateOnDropbox(item, folder, move, finish);
        case Storage::SkyDrive: return relocateOnSkyDrive(item, folder, move, finish);
        case Storage::GoogleDrive: return relocateOnDrive(item, folder, move, finish);
    }
}

void StorageRequests::rename(const ListedItem& item, const std::string& newName, Stored stored) {
    auto guardedStored = guarded(std::move(stored));
    Stored finish = [guardedStored, name = item.name()](Result<std::string> result) {
        if (!result.ok() && isGoneOrChanged(result.error())) result = changedSinceListed(name, "renamed");
        guardedStored(result);
    };
    // An unusable name is refused before any storage is asked, so nothing has changed when this
    // answer arrives.
    if (auto safe = platform::foundation::safePathComponent(newName); !safe.ok())
        return answerSoon([finish, error = safe.error()] { finish(error); }, "new name refused");
    switch (item.address.storage) {
        case Storage::Device: return renameOnDevice(item, newName, finish);
        case Storage::Dropbox: return renameOnDropbox(item, newName, finish);
        case Storage::SkyDrive: return renameOnSkyDrive(item, newName, finish);
        case Storage::GoogleDrive: return renameOnDrive(item, newName, finish);
    }
}

// Passes on the entries alone; a caller that must know what the listing left out uses
// listWithLeftOut().
void StorageRequests::list(const FolderAddress& folder, Listed listed) {
    listWithLeftOut(folder, [listed = std::move(listed)](Result<Listing> result) {
        if (!result.ok()) return listed(result.error());
        listed(std::move(result.value().entries));
    });
}

void StorageRequests::listWithLeftOut(const FolderAddress& folder, ListedWhole listed) {
    auto finish = guarded(std::move(listed));
    switch (folder.storage) {
        case Storage::Device: return listDevice(folder, finish);
        case Storage::Dropbox: return listDropbox(folder, finish);
        case Storage::SkyDrive: return listSkyDrive(folder, finish);
        case Storage::GoogleDrive: return listDrive(folder, finish);
    }
}

// Without a listed identifier there is nothing to compare the folder with. For such a folder, and
// on the device and SkyDrive, confirmFolder() answers success without asking anyone.
bool StorageRequests::confirmsFolder(const FolderAddress& folder) {
    return !folder.listedId.empty() && (folder.storage == Storage::Dropbox || folder.storage == Storage::GoogleDrive);
}

void StorageRequests::confirmFolder(const FolderAddress& folder, Done done) {
    auto finish = guarded(std::move(done));
    if (!confirmsFolder(folder)) return answerSoon([finish] { finish(Status::success()); }, "folder needs no check");
    if (folder.storage == Storage::Dropbox) return confirmDropboxFolder(folder, finish);
    confirmDriveFolder(folder, finish);
}

void StorageRequests::createFolder(const FolderAddress& parent, const std::string& name, Made made) {
    auto finish = guarded(std::move(made));
    if (auto safe = platform::foundation::safePathComponent(name); !safe.ok())
        return answerSoon([finish, error = safe.error()] { finish(error); }, "folder name refused");
    switch (parent.storage) {
        case Storage::Device: return createDeviceFolder(parent, name, finish);
        case Storage::Dropbox: return createDropboxFolder(parent, name, finish);
        case Storage::SkyDrive: return createSkyDriveFolder(parent, name, finish);
        case Storage::GoogleDrive: return createDriveFolder(parent, name, finish);
    }
}

void StorageRequests::shareLink(const FileAddress& file, Stored link) {
    auto finish = guarded(std::move(link));
    switch (file.storage) {
        case Storage::Dropbox: return dropboxShareLink(file, finish);
        case Storage::SkyDrive: return skyDriveShareLink(file, finish);
        case Storage::Device:
        case Storage::GoogleDrive:
            return answerSoon([finish] { finish(failure("This file has no link to ask for.")); }, "no share link");
    }
}

// The flag is set first, so a retry wait reported while the clients are being stopped no longer
// reaches the listener. The listener is moved into a local and destroyed only as the function
// returns, after the last use of a member.
void StorageRequests::cancel() {
    m_cancelled = true;
    // Let go of only after the requests are stopped: what it holds may end with it.
    const auto waiting = std::exchange(m_waiting, nullptr);
    cancelDropbox();
    // Only a service already asked has fetches to stop; making one here would read the keychain for nothing.
    if (const auto drive = m_drive.made()) drive->fetcherService()->stopAllFetchers();
    cancelSkyDrive();
}
