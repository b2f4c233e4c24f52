/*
 * Copies a SkyDrive folder tree to the device in two phases, each driven by the live client's
 * answers. loadFolderContent asks for one listing; the answer makes child nodes and calls
 * loadFolderContent again, which goes down into the first subfolder not yet complete, and a
 * completed subfolder calls its parent back through fullFolderTreeLoaded. Files gather in the
 * root's m_records, which downloadNextFile works off from the back, one request at a time. The
 * state of the run lives on the root, so child nodes reach it through root(). The run ends in
 * finish, which acts once and leaves the release of the tree to a later run loop turn.
 */
#include "services/PSSkyDriveObject.h"

#include <algorithm>
#include <system_error>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/RemovalGate.h"
#include "state/RemovalTexts.h"
#include "state/StatusBannerHold.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ProgressView.h"
#include "services/DownloadKeptBeside.h"

namespace fs = std::filesystem;
using platform::clouds::live::LiveError;
using platform::clouds::live::LiveOperation;
using platform::foundation::containedChild;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::log;
using platform::foundation::NotificationCenter;

namespace {

constexpr const char* kNotSignedIn = "Not signed in to SkyDrive.";

// The file standing at `path` below Documents, as it is now; none when nothing, or no file, is there.
std::optional<ListedItem> standingFile(const fs::path& path) {
    std::int64_t changed = 0;
    const auto state = platform::foundation::DeviceItemState::of(path, changed);
    if (!state || state->kind != platform::foundation::DeviceItemState::Kind::File) return std::nullopt;
    // The folder is kept relative to Documents: Documents/Trip/a.jpg gives "Trip", and a file
    // directly in Documents gives ".", stored as an empty string. A path outside Documents yields
    // no file, so landed then has nothing it may replace.
    const fs::path folder = path.parent_path().lexically_relative(platform::foundation::AppHome::current().documents());
    if (folder.empty() || *folder.begin() == "..") return std::nullopt;
    ListedItem file(FileAddress{Storage::Device, folder == "." ? std::string() : folder.string(), path.filename().string(), {}, {}},
                    false, platform::foundation::WallTime{});
    file.device = *state;
    file.deviceChanged = changed;
    return file;
}

}  // namespace

// Recurses through the subfolders. A listed folder without subfolders is complete at once, while
// one unlisted folder at any depth makes all those above it incomplete.
bool PSSkyDriveObject::hasFullFolderTree() const {
    return m_listed && std::all_of(m_folders.begin(), m_folders.end(),
                                   [](const auto& folder) { return folder->hasFullFolderTree(); });
}

// A child whose parent is gone would take itself for the root here. That is why loadFolderContent,
// liveOperationSucceeded and liveOperationFailed return first when m_isChild is set and m_parent
// has expired.
PSSkyDriveObject& PSSkyDriveObject::root() {
    auto parent = m_parent.lock();
    return parent ? parent->root() : *this;
}

// Starts with the root's own name: file "a.jpg" in "Day1" under root "Trip" gives
// "Trip/Day1/a.jpg". downloadNextFile splits this path again to find the device folder.
std::string PSSkyDriveObject::relativePath() const {
    auto parent = m_parent.lock();
    return parent ? parent->relativePath() + "/" + m_name : m_name;
}

void PSSkyDriveObject::loadFolderContent() {
    if (m_isChild && m_parent.expired()) return;
    if (root().m_ended) return;
    if (!m_listed) {
        if (isRoot() && !m_started) {
            startRun();
            // A refused start has only queued its end, so m_ended is still false here and the
            // message is the sign to stop.
            if (!m_failureMessage.empty()) return;
        }
        auto client = m_liveClient ? m_liveClient : AppDelegate::shared().liveClient();
        // Checked before each listing. The end goes through finishSoon, so the delegate hears of
        // it after this call has returned and not from within it.
        if (!client || !root().stillSignedInAsBegun()) {
            root().finishSoon(kNotSignedIn);
            return;
        }
        log("self.filesPath is " + filesPath());
        client->getWithPath(filesPath(), shared_from_this(), kListingUserState);
        return;
    }
    // Starts one incomplete subfolder and returns; its fullFolderTreeLoaded brings control back
    // here for the next. Going on in the loop would put several listings under way at once.
    for (const auto& folder : m_folders) {
        if (!folder->hasFullFolderTree()) {
            folder->loadFolderContent();
            return;
        }
    }
    if (!isRoot()) {
        if (m_delegate) m_delegate->fullFolderTreeLoaded(*this);
        return;
    }
    if (m_delegate) m_delegate->fullFolderTreeLoaded(*this);
    // Each file is one share of the bar, and so is each folder still waiting in the caller's run.
    AppDelegate::shared().setTotalPartitionOfProgressView(
        1.0f / static_cast<float>(m_totalArray.size() + m_records.size()));
    downloadNextFile();
}

// Meaningful on the root only, since startRun fills m_signIn there and child nodes never get it.
bool PSSkyDriveObject::stillSignedInAsBegun() const {
    return platform::net::OAuth2Session::signInStoredIn(platform::clouds::live::LiveConnectClient::kKeychainItem) == m_signIn;
}

void PSSkyDriveObject::startRun() {
    m_started = true;
    m_signIn = platform::net::OAuth2Session::signInStoredIn(platform::clouds::live::LiveConnectClient::kKeychainItem);
    auto& app = AppDelegate::shared();
    app.filesPathArray().clear();
    std::weak_ptr<PSSkyDriveObject> weak = weak_from_this();
    // The callback holds the run weakly: the run owns the observer token, and a strong pointer
    // would let the two keep each other alive until finish.
    m_cancelObserver = NotificationCenter::defaultCenter().observe(notification_names::kCancelAllOperation,
                                                                   [weak](const auto&) {
                                                                       if (auto self = weak.lock()) self->cancelAllOperation();
                                                                   });
    auto folder = containedChild(m_uploadLocalPath, m_name);
    // The folder is only tested here, not made. downloadNextFile makes folders on the way to a
    // file, so a SkyDrive folder with no file anywhere below it leaves none on the device.
    if (!folder.ok() || !FileManager::directoryExists(m_uploadLocalPath)) {
        finishSoon(folder.ok() ? "The device folder " + m_uploadLocalPath + " does not exist." : folder.error().message);
        return;
    }
    // If the record cannot be opened the run still goes on, but noteWritten then does nothing and
    // a cancel has no list to remove from.
    if (auto writing = WrittenRecord::Writing::onDevice(m_uploadLocalPath); writing.ok()) m_written.emplace(std::move(writing.value()));
    m_rootFolderName = m_name;
    app.setMutablePathString(m_name);
}

void PSSkyDriveObject::liveOperationSucceeded(LiveOperation& operation) {
    if (m_isChild && m_parent.expired()) return;
    auto& top = root();
    if (operation.userState == kDownloadUserState) {
        // Tested before m_ended, because a cancel sets both and a file that arrives late has to be
        // removed, not ignored.
        if (top.m_cancelled) {
            // The download outran the cancel: what it wrote is not wanted, unless someone saved over it since.
            top.noteWritten(operation.filePath);
            if (top.m_written) RemovalGate::remove(top.m_written->record());
            return;
        }
        if (top.m_ended || top.m_records.empty()) return;
        top.landed(operation.filePath);
        // A download that never reported its whole size still adds its share once it is written.
        if (top.m_records.size() > 1 && !top.m_shareCounted) top.countFileShare(1.0);
        // The record stays in the list until its download is answered, so a size of 1 means that
        // the last file is loading.
        top.m_records.pop_back();
        top.m_shareCounted = false;
        top.downloadNextFile();
        return;
    }
    // A second answer for a node already listed is dropped, as it would add its children and their
    // records twice.
    if (operation.userState != kListingUserState || top.m_ended || m_listed) return;
    for (const auto& item : operation.items) {
        auto child = create();
        child->m_isChild = true;
        child->m_parent = weak_from_this();
        child->m_objectId = item.id;
        child->m_name = item.name;
        child->m_type = item.typeName();
        // The child holds its parent strongly here while the parent holds the child in m_folders
        // or m_files. releaseTree breaks this cycle; m_parent is weak and adds none.
        child->m_delegate = shared_from_this();
        child->m_liveClient = m_liveClient;
        const std::string relative = relativePath() + "/" + child->m_name;
        // One refused name does not stop the run, but its entry in m_failedItems keeps succeeded()
        // false.
        if (!platform::foundation::safePathComponent(child->m_name).ok()) {
            log("SkyDrive download: refused the name of " + relative);
            top.m_failedItems.push_back(relative);
            continue;
        }
        if (child->isFolder()) {
            m_folders.push_back(child);
        } else {
            m_files.push_back(child);
            top.m_records.push_back(FileRecord{relative, child->m_objectId});
        }
    }
    m_listed = true;
    loadFolderContent();
}

void PSSkyDriveObject::liveOperationFailed(const LiveError& error, LiveOperation& operation) {
    if (m_isChild && m_parent.expired()) return;
    auto& top = root();
    if (top.m_ended) return;
    if (operation.userState == kDownloadUserState) {
        if (top.m_records.empty()) return;
        log("SkyDrive download: " + top.m_records.back().fileName + " failed: " + error.localizedDescription());
        // A failed file is noted and the run goes on with the next, whereas a failed listing ends
        // the run.
        top.m_failedItems.push_back(top.m_records.back().fileName);
        top.m_records.pop_back();
        top.downloadNextFile();
        return;
    }
    if (operation.userState != kListingUserState) return;
    if (isRoot()) folderContentLoadingFailedSender(error.error, *this);
    else if (m_delegate) m_delegate->folderContentLoadingFailedSender(error.error, *this);
}

// A child's subtree is complete. This node is already listed, so the call moves on to its next
// incomplete subfolder or, if there is none, reports upwards or starts the downloads.
void PSSkyDriveObject::fullFolderTreeLoaded(PSSkyDriveObject&) { loadFolderContent(); }

void PSSkyDriveObject::folderContentLoadingFailedSender(const Error& error, PSSkyDriveObject& sender) {
    if (!isRoot()) {
        if (m_delegate) m_delegate->folderContentLoadingFailedSender(error, *this);
        return;
    }
    if (m_ended) return;
    log("SkyDrive download: listing of " + sender.relativePath() + " failed: " + error.message);
    m_failedItems.push_back(sender.relativePath());
    m_failureMessage = "The SkyDrive folder " + sender.relativePath() + " could not be listed.";
    if (m_delegate) m_delegate->folderContentLoadingFailedSender(error, *this);
    // Listing comes before all downloads, so no file has been fetched when the run ends here.
    finish();
}

void PSSkyDriveObject::downloadNextFile() {
    if (m_ended) return;
    if (m_records.empty()) {
        finish();
        return;
    }
    if (!stillSignedInAsBegun()) {
        m_failureMessage = kNotSignedIn;
        finish();
        return;
    }
    const FileRecord& record = m_records.back();
    fs::path folder(m_uploadLocalPath);
    std::string rest = record.fileName;
    // Walks the folders of the path one component at a time: "Trip/Day1/a.jpg" enters "Trip", then
    // "Day1", and leaves "a.jpg" in rest as the file name.
    for (auto slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
        auto next = containedChild(folder, rest.substr(0, slash));
        if (!next.ok()) break;
        folder = next.value();
        if (!fs::exists(folder)) {
            if (!FileManager::createDirectory(folder, false).ok()) break;
            // Only folders made by this run are noted, so a cancel does not take one that was
            // there before.
            noteWritten(folder);
        }
        rest = rest.substr(slash + 1);
    }
    auto target = containedChild(folder, rest);
    auto client = AppDelegate::shared().liveClient() ? AppDelegate::shared().liveClient() : m_liveClient;
    if (!target.ok() || !FileManager::directoryExists(folder) || !client) {
        log("SkyDrive download: no place for " + record.fileName);
        // record refers into m_records, so its name has to be copied out before the pop.
        m_failedItems.push_back(record.fileName);
        m_records.pop_back();
        auto self = shared_from_this();
        // Posted rather than called, so that many files without a place do not nest one call
        // inside another.
        platform::foundation::RunLoop::main().post([self] { self->downloadNextFile(); }, "PSSkyDriveObject next file");
        return;
    }
    log("name is " + record.fileName);
    m_askedTarget = target.value();
    // Taken before the request goes out: a file that appears under the name later must not count
    // as the one seen.
    m_standing = standingFile(m_askedTarget);
    client->downloadFromPathToFile(record.objectId + "/content", target.value(), shared_from_this(), kDownloadUserState);
}

void PSSkyDriveObject::liveDownloadOperationProgressed(const platform::clouds::live::LiveOperationProgress& progress,
                                                       const std::string&, LiveOperation&) {
    auto& top = root();
    if (top.m_ended || top.m_records.empty()) return;
    const double fraction = std::clamp(progress.progressPercentage, 0.0, 1.0);
    // The last file shows its own fraction; every earlier one moves the bar by its share when complete.
    if (top.m_records.size() == 1) {
        if (const auto& bar = AppDelegate::shared().appProgressView()) bar->setProgress(static_cast<float>(fraction));
        top.report(fraction, fraction);
        return;
    }
    // m_shareCounted keeps a repeated report of 1.0, or the success that follows it, from adding
    // the share twice.
    if (fraction >= 1.0 && !top.m_shareCounted) top.countFileShare(fraction);
}

// The bar adds to what it already shows, while m_progressValue starts at 0 with this root. With 3
// files and 2 waiting folders a share is 1/5: a bar at 0.5 goes to 0.7 and m_progressValue from 0
// to 0.2. A copy then offers 0.2 to the banner, and a move passes the fraction 1.0 to its
// delegate.
void PSSkyDriveObject::countFileShare(double fraction) {
    m_shareCounted = true;
    const double share = AppDelegate::shared().totalPartitionOfProgressView();
    m_progressValue += share;
    if (const auto& bar = AppDelegate::shared().appProgressView()) {
        bar->setProgress(static_cast<float>(bar->progress() + share));
        log("ProgressView is " + std::to_string(bar->progress()));
    }
    report(fraction, m_progressValue);
}

void PSSkyDriveObject::report(double delegateValue, double bannerValue) {
    if (m_isCopyOperation) m_bannerHold.offer(bannerValue);
    else if (m_delegate) m_delegate->progressState(static_cast<float>(delegateValue));
}

void PSSkyDriveObject::landed(const fs::path& storedAt) {
    // Taken out of the member, so the version seen for this file cannot be matched against a later
    // one.
    const auto standing = std::exchange(m_standing, std::nullopt);
    if (storedAt == m_askedTarget) return noteWritten(storedAt);
    // Reached when the download was stored under another name than asked. Without a standing file,
    // the name was free or held something other than a file at the time of asking, so nothing may
    // be replaced and the download stays beside it.
    if (standing) {
        const RemovalOutcome replaced = RemovalGate::replace(storedAt, *standing);
        // The file seen is gone for good: what stands under the name now is the download, and a cancel
        // leaves it, as it leaves nothing of the old one to put back.
        if (replaced.removedAll()) return;
        if (replaced.failure) log("SkyDrive download: " + m_askedTarget.filename().string() + " not replaced: " + replaced.failure->message);
    }
    noteWritten(storedAt);
    m_keptBeside.push_back(downloadKeptBesideLine(m_askedTarget, storedAt));
}

void PSSkyDriveObject::noteWritten(const fs::path& item) {
    if (!m_written) return;
    if (auto noted = m_written->wroteDeviceItem(item); !noted.ok()) log("SkyDrive download: not recorded: " + noted.error().message);
}

// The download under way is not stopped here; liveOperationSucceeded clears up after it. The
// removal comes before finish, because finish tells the delegate and the message must be complete
// by then.
void PSSkyDriveObject::cancelAllOperation() {
    if (m_ended) return;
    m_cancelled = true;
    m_failureMessage = "Cancelled.";
    // Only what this run wrote, as it wrote it: what another saved meanwhile stays, and is named.
    if (m_written) {
        const RemovalOutcome removal = RemovalGate::remove(m_written->record());
        if (!removal.left.empty()) m_failureMessage += "\n" + leftInPlaceText(removal);
    }
    finish();
}

void PSSkyDriveObject::finish() {
    if (m_ended) return;
    // Set before anything else, so that a cancel or a queued finish arriving during or after the
    // steps below returns at once.
    m_ended = true;
    // These lines make failureMessage() non-empty, so succeeded() is false for a run with a file
    // kept beside another, even if every file arrived.
    for (const auto& line : m_keptBeside) m_failureMessage += (m_failureMessage.empty() ? "" : "\n") + line;
    m_cancelObserver.reset();
    // The caller says the run's end on the banner.
    m_bannerHold.letGo();
    auto& app = AppDelegate::shared();
    app.filesPathArray().clear();
    app.setMutablePathString({});
    if (m_delegate) m_delegate->folderDownloadEnded(*this);
    if (!m_cancelled) NotificationCenter::defaultCenter().post(notification_names::knextSkyDriveFolder);
    auto self = shared_from_this();
    // finish can run inside a callback of a child node, for example when its listing failed.
    // Clearing the tree now could destroy nodes whose methods are still on the stack; self keeps
    // the root alive until the posted call.
    platform::foundation::RunLoop::main().post([self] { self->releaseTree(); }, "PSSkyDriveObject release");
}

// The message is set at once, which loadFolderContent relies on after startRun; only the end
// itself waits for the run loop.
void PSSkyDriveObject::finishSoon(std::string failureMessage) {
    m_failureMessage = std::move(failureMessage);
    auto self = shared_from_this();
    platform::foundation::RunLoop::main().post([self] { self->finish(); }, "PSSkyDriveObject end");
}

// Goes depth first and drops each node's strong pointer to its parent before the lists are
// cleared. The root's own delegate is left in place.
void PSSkyDriveObject::releaseTree() {
    for (auto& node : m_folders) {
        node->releaseTree();
        node->m_delegate.reset();
    }
    for (auto& node : m_files) node->m_delegate.reset();
    m_folders.clear();
    m_files.clear();
}
