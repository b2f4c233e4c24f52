#include "transfer/SyncAttach.h"

#include <filesystem>
#include <system_error>

#include "state/CloudSignIns.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "state/WrittenLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"
#include "services/CountFolderToSync.h"

using platform::foundation::Status;
using platform::foundation::UserDefaults;

namespace {

std::filesystem::path documentsFolder(const std::string& below) {
    const auto documents = platform::foundation::AppHome::current().documents();
    return below.empty() ? documents : documents / below;
}

std::string inQuotes(const std::string& name) { return "\"" + platform::foundation::displayableName(name) + "\""; }

}  // namespace

std::shared_ptr<SyncAttach> SyncAttach::create(Pair pair, platform::net::SignIn dropboxSignIn) {
    return std::shared_ptr<SyncAttach>(new SyncAttach(std::move(pair), std::move(dropboxSignIn)));
}

std::string SyncAttach::deviceFolder() const {
    const auto slash = m_pair.dropboxPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? m_pair.dropboxPath : m_pair.dropboxPath.substr(slash + 1);
    return m_pair.deviceParent.empty() ? name : m_pair.deviceParent + "/" + name;
}

void SyncAttach::registerPair(const ReplaceRecord& record) {
    const auto folder = documentsFolder(record.folder) / record.name;
    std::error_code error;
    if (record.syncedWith.empty() || !std::filesystem::is_directory(folder, error)) return;
    CountFolderToSync::setValueAtPathWithDropBoxPath(folder.string(), record.syncedWith + "/");
}

void SyncAttach::forgetStoppedRuns() {
    if (UserDefaults::standardUserDefaults().stringForKey(user_default_keys::kdropboxSyncPath).empty()) return;
    releaseEngineFolders();
}

ReplaceRecord SyncAttach::firstSyncRecord() const {
    ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, m_pair.deviceParent,
                                                  std::filesystem::path(deviceFolder()).filename().string());
    record.tag = ReplaceJournal::freshTag();
    record.syncedWith = m_pair.dropboxPath;
    return record;
}

void SyncAttach::start(Finished finished) {
    m_finished = std::move(finished);
    m_keptUntilAnswered.keep(shared_from_this());
    m_bannerHold.take();
    m_bannerHold.post("Show");
    // Claimed while the folder is checked, so no other Sync here starts meanwhile.
    claimEngineFolders();
    const FolderAddress chosen{Storage::Dropbox, m_pair.dropboxPath, m_pair.listedId};
    if (!StorageRequests::confirmsFolder(chosen)) return beginSync();
    // A folder renamed, moved or deleted since it was listed, or another made in its place, is not
    // the one the person chose: nothing of it is copied or attached.
    CloudSignIns signIns = CloudSignIns::current();
    signIns.dropbox = m_dropboxSignIn;
    m_requests = StorageRequests::create(signIns);
    m_requests->confirmFolder(chosen, [self = shared_from_this()](platform::foundation::Status stands) {
        if (stands.ok()) return self->beginSync();
        self->refuseChosenFolder(stands.error());
    });
}

void SyncAttach::claimEngineFolders() const {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString(m_pair.deviceParent, user_default_keys::kattachedLoaclPath);
    defaults.setString(m_pair.dropboxPath, user_default_keys::kdropboxSyncPath);
}

void SyncAttach::releaseEngineFolders() {
    auto& defaults = UserDefaults::standardUserDefaults();
    (void)defaults.removeObjectForKey(user_default_keys::kdropboxSyncPath);
    (void)defaults.removeObjectForKey(user_default_keys::kattachedLoaclPath);
}

void SyncAttach::refuseChosenFolder(const platform::foundation::Error& error) {
    releaseEngineFolders();
    const std::string why = StorageRequests::isChangedSinceListed(error)
                                ? "the folder was moved, renamed or deleted on Dropbox after it was listed."
                                : "the folder chosen could not be checked: " + error.message;
    end({false, "Syncing " + inQuotes(m_record.name) + " here could not start: " + why});
}

void SyncAttach::beginSync() {
    // Without its record a stop would leave a partial folder nobody explains: nothing starts then.
    if (auto recorded = ReplaceJournal::record(m_record); !recorded) {
        releaseEngineFolders();
        return end({false, "Syncing " + inQuotes(m_record.name) + " here could not start: " + recorded.error().message});
    }
    // Made here, so that the record knows it by its state from any folder someone else puts under its names.
    const auto copy = documentsFolder(m_record.folder) / m_record.arrivingName();
    std::error_code made;
    if (auto recorded = WrittenLog::willMakeFolder(copy); !recorded) made.assign(recorded.error().code, std::generic_category());
    else std::filesystem::create_directory(copy, made);
    if (!made) WrittenLog::madeFolder(copy);
    m_record.arrivingDevice = platform::foundation::DeviceItemState::of(copy);
    if (auto recorded = made ? Status(platform::foundation::Error{"SyncAttach", 0, made.message()}) : ReplaceJournal::record(m_record);
        !recorded) {
        releaseEngineFolders();
        return end({false, "Syncing " + inQuotes(m_record.name) + " here could not start: " + recorded.error().message});
    }
    m_syncer = DropboxFolderSync::create();
    m_syncer->setIsComingFromRightViewController(true);
    m_syncer->setIsDownloadingFiles(true);
    m_syncer->setSignIn(m_dropboxSignIn);
    m_syncer->setLocalFolder(documentsFolder(m_record.folder) / m_record.arrivingName());
    m_syncer->setDelegate(weak_from_this());
    m_syncer->setProblemsToldBy(DropboxFolderSync::ProblemsToldBy::Caller);
    // The engine reads its folders from the settings as it starts; a push sync of another pair may
    // have handed its own over them while the chosen folder was checked.
    claimEngineFolders();
    m_syncer->doSync();
}

void SyncAttach::syncComplete(DropboxFolderSync& sync) {
    // Kept until this answer is handled: the engine is still on the stack.
    auto syncer = std::move(m_syncer);
    m_syncProblems = sync.problemsText();
    releaseEngineFolders();
    bool whole = false;
    if (sync.succeeded()) {
        m_record.step = ReplaceRecord::Step::Complete;
        // A whole copy the record can't call whole is taken away: stopped as it took its name, it
        // would stand there unattached.
        auto recorded = ReplaceJournal::record(m_record);
        if (!recorded) platform::foundation::log("sync attach: the whole copy could not be recorded: " + recorded.error().message);
        whole = recorded.ok();
    }
    // The record goes only once the pair is registered, so a stop in between still attaches it.
    ReplaceSettle::run(m_record, whole ? ReplaceSettle::Way::Finish : ReplaceSettle::Way::PutBack,
                       [self = shared_from_this(), whole](const ReplaceSettle::Outcome& outcome) { self->settled(outcome, whole); },
                       ReplaceSettle::Record::Keep);
}

void SyncAttach::settled(const ReplaceSettle::Outcome& outcome, bool whole) {
    const std::string name = inQuotes(m_record.name);
    if (!outcome.settled) {
        std::string why;
        for (const auto& note : outcome.notes) why += (why.empty() ? "" : "; ") + note;
        return end({false, "Syncing " + name + " here ended, but what had arrived can't be put right now (" + why +
                               "). It will be tried again at the next start."});
    }
    if (whole && outcome.way == ReplaceSettle::Way::Finish) registerPair(m_record);
    ReplaceJournal::forget(m_record.tag);
    if (outcome.nameTaken)
        return end({false, "Syncing " + name + " here was complete, but an item of that name came in meanwhile; "
                                               "that item was left as it is and the copy taken away."});
    if (!whole) return end({false, "Syncing " + name + " here did not complete; what had arrived has been taken away."});
    end({true, name + " is now synced with Dropbox."});
}

void SyncAttach::end(Outcome outcome) {
    auto self = shared_from_this();
    // The run's own problems, which its engine left to this one message.
    if (!m_syncProblems.empty()) outcome.message += "\n\n" + m_syncProblems;
    m_keptUntilAnswered.letGo();
    // A first sync that did not attach was not done: its banner goes without the done label.
    m_bannerHold.end(outcome.attached ? "Hide" : notification_names::kBannerHideAfterFailure);
    auto finished = std::move(m_finished);
    if (finished) finished(outcome);
}
