/*
 * Runs the turn-off or the delete of a synced folder as a chain of callbacks on one worker object.
 * A "Yes" in the alert leads to cleanUp, which unregisters the pair; a turn-off ends there. A
 * delete goes on to the device folder, then to deviceAnswered and, if the pair had a Dropbox path,
 * through settling, two look-ups and the bound delete there. A failure on the device is kept in
 * m_localFailure and does not stop the Dropbox half. Once "Yes" is given, the paths meet in
 * finish, which reports and tells a waiting outer worker through ended.
 */
#include "actions/offSyncAndDeleteFolder.h"

#include <algorithm>

#include "actions/StorageRequests.h"
#include "actions/StorageRequestsErrors.h"
#include "actions/SyncedDeleteSettle.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/NotificationNames.h"
#include "state/ReplaceJournal.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "services/CountFolderToSync.h"
#include "services/DropboxFolderSync.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncAsideSettle.h"
#include "services/SyncPaths.h"
#include "services/SyncStatusStore.h"
#include "services/SyncedFolderNews.h"

using namespace platform::foundation;
namespace fs = std::filesystem;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::clouds::dropbox::DBSession;
using platform::hud::ProgressHUD;
using platform::hud::ProgressHUDMode;
using platform::ui::AlertView;

namespace {
// The tags only choose the delay before cleanUp; whether anything is deleted is decided by
// m_isDeleteOperation, which ask sets together with the tag.
constexpr int kTurnOffTag = 10;
constexpr int kDeleteTag = 20;
// How long the HUD says "Please wait..." before it may say "Completed", however quick the work.
constexpr double kPleaseWaitSeconds = 1.0;

// At most this many of the items that keep a synced folder on Dropbox are named; the rest are counted.
constexpr std::size_t kUnseenItemsNamed = 10;

constexpr const char* kPairOffText = "Sync is off for this folder: what stays of it is an ordinary folder.";

std::string unseenItemsText(const std::vector<std::string>& unseen) {
    std::string text = "it holds items added or changed on Dropbox since the last sync:";
    for (std::size_t i = 0; i < unseen.size() && i < kUnseenItemsNamed; ++i) text += "\n" + unseen[i];
    // With 12 unseen items, ten are named and the last line reads "and 2 more".
    if (unseen.size() > kUnseenItemsNamed) text += "\nand " + std::to_string(unseen.size() - kUnseenItemsNamed) + " more";
    return text;
}

bool isInside(const std::string& path, const std::string& folder) {
    // The slash must stand right after the folder's own text, so "/a/bc" is not inside "/a/b", and
    // a path is not inside itself. The size test comes first and keeps the index in range.
    // `folder` has to come without a trailing slash, or nothing directly matches below it.
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// Keeps the paths that lie in none of the others, in their given order: "/a", "/a/b" and "/c"
// leave "/a" and "/c". Comparing a path with itself does no harm, since isInside is false for
// equal paths; for the same reason duplicates all stay.
std::vector<std::string> outermostOf(const std::vector<std::string>& paths) {
    std::vector<std::string> outermost;
    for (const auto& path : paths) {
        const bool held = std::any_of(paths.begin(), paths.end(), [&](const auto& other) { return isInside(path, other); });
        if (!held) outermost.push_back(path);
    }
    return outermost;
}
}  // namespace

void offSyncAndDeleteFolder::offSyncFolderAtPathWithNsviagetioView(const std::string& path,
                                                                    std::shared_ptr<platform::ui::View> view) {
    ask(path, std::move(view), false, "Do you want to turn off Sync for this folder?", kTurnOffTag);
}

ListedItem offSyncAndDeleteFolder::listedDeviceFolder(const std::string& path, WallTime listedAt) {
    const fs::path where = fs::path(path).lexically_normal();
    // For Documents/Work/Plans the folder is "Work" and the name "Plans". A folder directly in
    // Documents gives ".", which is turned into the empty string that stands for Documents itself.
    // The path must not end in a slash, as filename() would then be empty.
    std::string folder = where.parent_path().lexically_relative(AppHome::current().documents()).generic_string();
    if (folder == ".") folder.clear();
    ListedItem item({Storage::Device, folder, where.filename().string(), {}, {}}, true, listedAt);
    // The state is read now while listedAt is the caller's: the item names the folder as it
    // stands, yet is bound to the earlier listing.
    item.device = DeviceItemState::of(where);
    return item;
}

void offSyncAndDeleteFolder::deleteSyncFoldersWithView(const ListedItem& row,
                                                       const std::shared_ptr<platform::ui::View>& view) {
    const auto rowPath = storage_requests::deviceFile(row.address.folder, row.name());
    if (!rowPath.ok()) return;
    const auto paths = CountFolderToSync::followDeviceFolder(rowPath.value().string(), std::nullopt);
    for (const auto& path : outermostOf(paths)) {
        // The row itself as listed; a folder inside it as it stands now, bound to the row's listing.
        const bool isRow = fs::path(path).lexically_normal() == rowPath.value().lexically_normal();
        // Each outermost folder gets a worker of its own, so a Cancel or failure for one does not
        // stop its neighbours. They differ in this from nested folders, which wait for one
        // another.
        create()->deleteSyncFolderWithNsviagetioView(isRow ? row : listedDeviceFolder(path, row.listedAt), view);
    }
}

void offSyncAndDeleteFolder::deleteSyncFolderWithNsviagetioView(const ListedItem& folder,
                                                                 std::shared_ptr<platform::ui::View> view) {
    const auto where = storage_requests::deviceFile(folder.address.folder, folder.name());
    if (!where.ok()) {
        log("Sync folder delete refused: " + where.error().message);
        return;
    }
    m_listed = folder;
    m_stringLocalPath = where.value().string();
    m_superView = std::move(view);
    const std::string& path = m_stringLocalPath;
    std::vector<std::string> inside = CountFolderToSync::followDeviceFolder(path, std::nullopt);
    // Leaves only what lies strictly below the folder. Were the folder itself to stay in the list,
    // its worker would start another one for the same folder without end.
    std::erase_if(inside, [&](const auto& other) { return !isInside(other, path); });
    // Only the next level is queued. With Work, Work/A and Work/A/B synced, Work queues just A,
    // and A's worker finds B by this same method; so B is asked about first, then A, then Work.
    const auto outermost = outermostOf(inside);
    m_inside.assign(outermost.begin(), outermost.end());
    askNextInside();
}

void offSyncAndDeleteFolder::askNextInside() {
    // Reached with an empty queue either at once, when nothing synced lies inside, or after the
    // last inner folder was deleted. Only then is the folder's own question put.
    if (m_inside.empty()) {
        ask(m_stringLocalPath, m_superView, true,
            "This will delete the folder contents on Dropbox, do you want to Delete anyway?", kDeleteTag);
        return;
    }
    auto inner = create();
    // Set before the inner worker starts, so that its end is not missed. The captured pointer
    // keeps this worker alive while it waits. On false nothing more is called, which leaves the
    // remaining inner folders and this one as they are.
    inner->m_onEnd = [self = shared_from_this()](bool deleted) {
        // Kept, the folder inside would be deleted with this one without its own answer.
        if (deleted) self->askNextInside();
    };
    const std::string next = m_inside.front();
    m_inside.pop_front();
    // The inner folder takes the outer row's listing time, so what was saved in it after the
    // person saw the list counts as newer there too.
    inner->deleteSyncFolderWithNsviagetioView(listedDeviceFolder(next, m_listed->listedAt), m_superView);
}

void offSyncAndDeleteFolder::ended(bool deleted) {
    if (!m_onEnd) return;
    // The callback is taken out of the member before it runs, so it is called at most once, and
    // the outer worker it holds is let go when this returns. A worker that nobody waits for has no
    // callback and returns above.
    const auto onEnd = std::move(m_onEnd);
    m_onEnd = nullptr;
    onEnd(deleted);
}

void offSyncAndDeleteFolder::ask(const std::string& path, std::shared_ptr<platform::ui::View> view, bool deleting,
                                 const std::string& message, int tag) {
    m_stringLocalPath = path;
    m_isDeleteOperation = deleting;
    m_superView = std::move(view);
    // A folder holding another synced folder asks the same question for each: the title says which folder
    // this one is about, by its place in Documents.
    std::string title = "Message";
    if (deleting) {
        const fs::path shown = fs::path(path).lexically_relative(AppHome::current().documents());
        // Documents/Work/Plans is shown as "Work/Plans". A path outside Documents would begin with
        // "..", so just its last part is shown.
        title = displayableName(shown.empty() || *shown.begin() == ".." ? fs::path(path).filename().string() : shown.string());
    }
    auto alert = std::make_shared<AlertView>(title, message, weak_from_this(), std::nullopt,
                                             std::vector<std::string>{"Yes", "Cancel"});
    alert->setTag(tag);
    alert->show();
}

void offSyncAndDeleteFolder::alertViewClickedButtonAtIndex(AlertView& alertView, int buttonIndex) {
    // The answer is read from the button's title, not its index, so the "Yes" given to the alert
    // in ask and this one must stay the same. Any other button ends the work as not deleted,
    // before anything was changed.
    if (alertView.buttonTitleAtIndex(buttonIndex) != "Yes") {
        ended(false);
        return;
    }
    // Without a view there is no HUD, and the work runs the same; a success is then silent, while
    // a failure still brings its alert.
    if (m_superView) {
        m_HUD = ProgressHUD::create(m_superView);
        m_HUD->setLabelText("Please wait...");
        m_HUD->setMinSize({135, 135});
        m_HUD->show(true);
    }
    auto self = shared_from_this();
    // This timer and the work run side by side. Each sets its own flag and calls
    // showCompletedWhenDue, and the later of the two brings up "Completed".
    RunLoop::main().postDelayed(Seconds(kPleaseWaitSeconds), self, [self] {
        self->m_waitedOneSecond = true;
        self->showCompletedWhenDue();
    }, "sync clean-up HUD wait");
    const double delay = alertView.tag() == kTurnOffTag ? 0.2 : 0.1;
    RunLoop::main().postDelayed(Seconds(delay), self, [self] { self->cleanUp(); }, "sync turn-off clean-up");
}

void offSyncAndDeleteFolder::cleanUp() {
    // Has to be read before unregister below, which ends the registration this path is looked up
    // by. An empty path means there is no Dropbox half.
    const std::string dropBoxPath = CountFolderToSync::getDropBoxPathForKey(m_stringLocalPath);
    if (!dropBoxPath.empty() && m_isDeleteOperation) {
        // Read before it is forgotten with the rest of the pair's status: the delete is bound to it.
        m_dropboxFolderKey = sync_paths::keyOf(dropBoxPath);
        const SyncStatusStore store = SyncStatusStore::load();
        m_recordedDropboxId = store.identity(m_dropboxFolderKey).dropboxId;
        m_recordedStatus = store.statusBelow(m_dropboxFolderKey);
    }
    // The record is written before the status is forgotten and the pair unregistered, so a stop
    // from here on finds it. A device folder that is already gone is recorded without a device
    // state, and deleteDeviceFolder then skips that half.
    if (m_isDeleteOperation && m_listed) {
        m_record = SyncedDeleteRecord{.tag = ReplaceJournal::freshTag(),
                                      .folder = m_listed->address.folder,
                                      .name = m_listed->name(),
                                      .device = FileManager::fileExists(m_stringLocalPath) ? m_listed->device : std::nullopt,
                                      .listedAt = m_listed->listedAt,
                                      .dropboxPath = dropBoxPath,
                                      .dropboxId = m_recordedDropboxId};
        // Unrecorded, a stop in the middle would leave a half-deleted folder that nothing explains.
        if (const auto recorded = recordStep(SyncedDeleteRecord::Step::TurningOff); !recorded.ok()) {
            // Dropped so that finish has no record to forget. m_pairOff is still false here, so
            // the alert does not claim that sync was turned off.
            m_record.reset();
            return finish("The folder was not deleted: " + recorded.error().message);
        }
    }
    if (!dropBoxPath.empty()) DropboxFolderSync::forgetStatusBelow(dropBoxPath);
    CountFolderToSync::unregister(m_stringLocalPath);
    m_pairOff = true;
    // No run of the pair will come to settle what a stopped one left aside on Dropbox: it is settled now.
    // A delete settles it first, so that what is new in it is kept with the folder.
    if (!dropBoxPath.empty() && !m_isDeleteOperation) SyncAsideSettle::settleAndTell(SyncAsideJournal::pendingOfPair(dropBoxPath));

    // Posted for a turn-off and a delete alike, before any deleting has answered: the lists reload
    // because the pair is gone, not because the folder is.
    RunLoop::main().postDelayed(Seconds(0.1), [] {
        NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    }, "reload after sync clean-up");
    if (!m_isDeleteOperation) return finish({});
    m_dropBoxPath = dropBoxPath;
    m_requests = StorageRequests::create();
    deleteDeviceFolder();
}

Status offSyncAndDeleteFolder::recordStep(SyncedDeleteRecord::Step step) {
    // Without a record there is nothing to write, and that counts as success, so callers can go on
    // without asking first.
    if (!m_record) return Status::success();
    m_record->step = step;
    return SyncedDeleteJournal::record(*m_record);
}

void offSyncAndDeleteFolder::deleteDeviceFolder() {
    // A folder that was already gone counts as dealt with, and the work moves straight on to
    // Dropbox.
    if (!m_listed || !m_record || !m_record->device) return deviceAnswered(Status::success());
    // Written ahead of the rename, so that a stop just after it finds a record that explains the
    // folder under its scratch name. If it cannot be written, the folder is not touched.
    if (const auto recorded = recordStep(SyncedDeleteRecord::Step::DeviceAside); !recorded.ok()) return deviceAnswered(recorded.error());
    // Bound to the folder as the person's list showed it: one replaced meanwhile is not stepped aside.
    m_requests->rename(*m_listed, m_record->asideName(), [self = shared_from_this()](Result<std::string> renamed) {
        // The refused folder still stands under its own name, so there is nothing to put back.
        if (!renamed.ok()) return self->deviceAnswered(renamed.error());
        // Entry by entry, each only while older than the listing: what arrived since stays.
        ListedItem aside = *self->m_listed;
        // Only the name changes. The copy keeps the listing time and device state of the row, so
        // the removal is still measured against what the person saw.
        aside.address.name = self->m_record->asideName();
        self->m_requests->remove(aside, [self](const Status& status) {
            if (status.ok()) return self->deviceAnswered(status);
            self->keepDeviceRest(status.error());
        });
    });
}

void offSyncAndDeleteFolder::keepDeviceRest(const Error& why) {
    const std::string aside = m_record->asideName();
    const std::string name = SyncedDeleteSettle::freeNameForRest(*m_record);
    // The chosen name goes into the record before the rename is tried, so a later start can tell
    // which name the rest was meant to take.
    m_record->deviceKeptAs = name;
    // The search goes on behind the inserted name. Starting again at the same place would never
    // end if the new name contained the scratch name.
    std::string told = why.message;
    // The refusal names the folder as the request knew it, under the scratch name, which is never shown.
    for (auto at = told.find(aside); at != std::string::npos; at = told.find(aside, at + name.size())) told.replace(at, aside.size(), name);
    if (const auto recorded = recordStep(SyncedDeleteRecord::Step::DeviceAside); !recorded.ok()) {
        // Makes finish leave the record in the journal. Without it nothing would tell the next
        // start what the folder under the scratch name is.
        m_recordStaysForNextStart = true;
        return deviceAnswered(storage_requests::failure(told + " It could not take its name back yet (" + recorded.error().message +
                                      "); that is done at the next start."));
    }
    ListedItem rest = *m_listed;
    rest.address.name = aside;
    // The rest is looked for under its scratch name, still with the row's listing, and moved to
    // the free name.
    m_requests->rename(rest, name, [self = shared_from_this(), told](Result<std::string> renamed) {
        if (renamed.ok()) return self->deviceAnswered(storage_requests::newerKept(told));
        self->m_recordStaysForNextStart = true;
        self->deviceAnswered(storage_requests::failure(told + " It could not take its name back yet (" + renamed.error().message +
                                                       "); that is done at the next start."));
    });
}

void offSyncAndDeleteFolder::deviceAnswered(const Status& status) {
    // The failure is only noted here. The Dropbox half still runs, and finish later gets this
    // text, so the work ends as not deleted even when Dropbox goes well.
    if (!status.ok()) {
        // What stays is told in the words a list's delete uses.
        m_localFailure = StorageRequests::isChangedSinceListed(status.error())
                             ? "On the device: " + status.error().message
                             : "The folder on the device was not deleted: " + status.error().message;
    }
    // With no Dropbox path the work is over; an empty m_localFailure makes it a success.
    if (m_dropBoxPath.empty()) return finish(m_localFailure);
    // This step too is written before Dropbox is asked for anything; when that fails, the folder
    // there is left alone.
    if (const auto recorded = recordStep(SyncedDeleteRecord::Step::OnDropbox); !recorded.ok())
        return dropboxFolderKept(recorded.error().message);
    auto session = DBSession::sharedSession();
    if (!session || !session->isLinked()) return dropboxFolderKept("Dropbox isn't linked");
    m_restClient = DBRestClient::create(session);
    m_restClient->setDelegate(weak_from_this());
    settleAsidesThenLook();
}

void offSyncAndDeleteFolder::settleAsidesThenLook() {
    // With no outcomes at all the check counts as settled, and the look goes ahead.
    SyncAsideSettle::settle(SyncAsideJournal::pendingBelow(m_dropBoxPath), [self = shared_from_this()](const auto& outcomes) {
        // Something of it still aside may hold what the person never saw: the folder stays.
        const bool allSettled = std::none_of(outcomes.begin(), outcomes.end(), [](const SyncAsideSettle::Outcome& outcome) {
            return outcome.way == SyncAsideSettle::Outcome::Way::NotNow;
        });
        if (!allSettled) {
            self->dropboxFolderKept(SyncAsideSettle::told(outcomes));
            return;
        }
        // Its contents first, then its identity: a folder put in its place while it was listed
        // shows another id, and nothing of it is deleted.
        self->m_listingContents = true;
        self->m_restClient->loadTree(self->m_dropBoxPath);
    });
}

void offSyncAndDeleteFolder::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) {
    // Both look-ups answer here, and the flag tells them apart: the first brings the contents, the
    // second the identity. It is cleared before the second request goes out, otherwise that answer
    // would be read as contents again.
    if (m_listingContents) {
        m_listingContents = false;
        // The time of this first look is the one the delete is bound to. Taking the second look's
        // time would let a change made between the two pass as seen.
        m_dropboxListedAt = metadata.listedAt();
        if (!metadata.isDirectory()) {
            dropboxFolderKept("\"" + m_dropBoxPath + "\" on Dropbox is not the folder synced before");
            return;
        }
        // Compared with the status that cleanUp copied before it was forgotten; read from the
        // store now, it would no longer be there.
        if (const auto unseen = dropboxItemsUnseenSinceSync(metadata, m_dropboxFolderKey, m_recordedStatus); !unseen.empty()) {
            log("Sync folder delete keeps " + m_dropBoxPath + ": it holds items not seen on this device");
            dropboxFolderKept(unseenItemsText(unseen));
            return;
        }
        m_restClient->loadItemMetadata(m_dropBoxPath);
        return;
    }
    // A pair whose id was never recorded cannot be compared, so for it being a folder is enough.
    // The delete is then bound to the id found in this look.
    const bool recorded = !m_recordedDropboxId.empty();
    if (!metadata.isDirectory() || (recorded && metadata.id() != m_recordedDropboxId)) {
        log("Sync folder delete keeps " + m_dropBoxPath + ": it is not the folder synced before");
        dropboxFolderKept("\"" + m_dropBoxPath + "\" on Dropbox is not the folder synced before");
        return;
    }
    deleteDropboxFolder(metadata.id());
}

void offSyncAndDeleteFolder::deleteDropboxFolder(const std::string& id) {
    // Trailing slashes would leave the name empty, so they go first: "/Work/Plans/" becomes folder
    // "/Work" and name "Plans", and "/Plans" becomes an empty folder and "Plans". The size test
    // stops at a lone "/". Without any slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string path = m_dropBoxPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.find_last_of('/');
    // Bound to the look above, by the service's own time: it steps aside, is read there, and goes by its
    // id only if nothing in it was saved after that look; else it is put back where it was.
    ListedItem folder({Storage::Dropbox, slash == std::string::npos ? "" : path.substr(0, slash), path.substr(slash + 1), {}, {}},
                      true, m_dropboxListedAt.value_or(WallTime{}));
    // Ties the delete to the very folder that was checked, not to whatever stands at the path by
    // then.
    folder.id = id;
    m_requests->remove(folder, [self = shared_from_this(), path](const Status& status) {
        // Dropbox is done, but a failure kept from the device still turns the end into an alert.
        if (status.ok()) return self->finish(self->m_localFailure);
        log("Sync folder delete keeps " + path + ": " + status.error().message);
        // Only a refusal over newer content gets the text below, which adds where the folder
        // stays; other errors take the common wording.
        if (!StorageRequests::isChangedSinceListed(status.error())) return self->dropboxFolderKept(status.error().message);
        std::string kept = "On Dropbox: " + status.error().message + " It stays in \"" + displayableName(path) + "\".";
        if (!self->m_localFailure.empty()) kept = self->m_localFailure + "\n" + kept;
        self->finish(kept);
    });
}

// Serves both look-ups: whichever of them fails, nothing was deleted on Dropbox yet, and the work
// ends with the folder kept.
void offSyncAndDeleteFolder::restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& error) {
    log("Error in looking up the synced folder " + error.description());
    dropboxFolderKept(error.message);
}

void offSyncAndDeleteFolder::dropboxFolderKept(const std::string& why) {
    std::string failure = "The Dropbox folder was not deleted: " + why;
    // The device's failure comes first, in the order the two halves ran.
    if (!m_localFailure.empty()) failure = m_localFailure + "\n" + failure;
    finish(failure);
}

void offSyncAndDeleteFolder::finish(const std::string& failure) {
    // The record goes after a failure as well as after a success, since the alert then tells what
    // stayed. The exception is a rest still under its scratch name, which the next start has to
    // settle.
    if (m_record && !m_recordStaysForNextStart) SyncedDeleteJournal::forget(m_record->tag);
    m_record.reset();
    if (!failure.empty()) {
        // A failure does not wait for the HUD's second, and m_succeeded stays false, so the
        // pending timer cannot show "Completed" afterwards.
        if (m_HUD) m_HUD->hide(true);
        // The pair went before anything was deleted: what stays on either side syncs no more.
        const std::string told = m_isDeleteOperation && m_pairOff ? failure + "\n" + kPairOffText : failure;
        std::make_shared<AlertView>("Message", told, std::weak_ptr<platform::ui::AlertViewDelegate>{}, "OK")->show();
        ended(false);
        return;
    }
    m_succeeded = true;
    showCompletedWhenDue();
    // The outer worker is told at once, not when the HUD has finished, so its next question can
    // come up while this HUD still shows.
    ended(true);
}

void offSyncAndDeleteFolder::showCompletedWhenDue() {
    // Called once by the timer and once by a successful finish. The first call finds the other's
    // flag unset and returns, so what follows runs a single time.
    if (!m_HUD || !m_succeeded || !m_waitedOneSecond) return;
    m_HUD->setMode(ProgressHUDMode::Determinate);
    m_HUD->setLabelText("Progress");
    m_HUD->setCustomView(std::make_shared<platform::ui::ImageView>(platform::ui::Image::named("checkmark.png")));
    m_HUD->setMode(ProgressHUDMode::CustomView);
    m_HUD->setLabelText("Completed");
    m_HUD->hide(true, 1.0);
}
