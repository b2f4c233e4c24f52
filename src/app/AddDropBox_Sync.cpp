#include "app/AddDropBox.h"

#include <filesystem>

#include "app/LeftViewController.h"
#include "app/SyncChangeCheck.h"
#include "app/ViewController.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"

namespace fs = std::filesystem;
using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::foundation::Seconds;
using platform::foundation::UserDefaults;
using platform::foundation::Value;

namespace {

constexpr double kPauseBetweenPairs = 0.5;
constexpr double kHideDelay = 0.2;
constexpr int kSyncTabIndex = 3;

std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path.lexically_normal()) {
        if (!part.empty() && part != "/") parts.push_back(part.string());
    }
    return parts;
}

// The push sync under way, whichever menu started it: each iPad popover is a fresh menu, and two
// runs over the same pairs would upload and delete against each other.
std::weak_ptr<AddDropBox>& runningPushSync() {
    static std::weak_ptr<AddDropBox> running;
    return running;
}

// What the banner says once a push sync has ended: how many of the synced folders it brought in line.
std::string pushSyncDoneWords(std::size_t synced, std::size_t pairs) {
    const std::string folders = pairs == 1 ? " folder" : " folders";
    if (synced == pairs) return std::to_string(synced) + folders + " synced with Dropbox";
    return std::to_string(synced) + " of " + std::to_string(pairs) + folders + " synced with Dropbox";
}

}  // namespace

std::optional<std::string> AddDropBox::localPartOfSyncedPath(const std::string& registeredPath,
                                                            const fs::path& documents) {
    // Whole components only: a folder named "Old Documents", or a home whose own path contains
    // "Documents", must not shift the local side of the sync, or the engine would see an empty folder
    // and delete the Dropbox copies.
    const auto root = components(documents);
    const auto path = components(registeredPath);
    if (!fs::path(registeredPath).is_absolute() || path.size() <= root.size()) return std::nullopt;
    if (!std::equal(root.begin(), root.end(), path.begin())) return std::nullopt;
    std::string localPart;
    for (auto it = path.begin() + static_cast<std::ptrdiff_t>(root.size()); it != path.end(); ++it) {
        if (*it == "..") return std::nullopt;
        localPart += "/" + *it;
    }
    return localPart;
}

void AddDropBox::getKeyArray() {
    if (m_pushSyncRunning || !runningPushSync().expired()) {
        log("A push sync is already running; the new request is ignored");
        return;
    }
    const auto pairs = UserDefaults::standardUserDefaults().dictionaryForKey(user_default_keys::kDropBoxPath);
    m_arrayAllKeys.clear();
    m_arrayAllValues.clear();
    for (const auto& [local, dropboxPath] : pairs) {
        m_arrayAllKeys.push_back(local);
        m_arrayAllValues.push_back(dropboxPath.asString());
    }
    if (m_arrayAllKeys.empty()) return;
    log("Push sync of " + std::to_string(m_arrayAllKeys.size()) + " synced folder(s) begins");
    m_pushSyncRunning = true;
    runningPushSync() = sharedAs<AddDropBox>();
    m_keepAlive.keep(sharedAs<AddDropBox>());
    m_syncedLocalPaths.clear();
    m_anyPairFailed = false;
    m_pairsInRun = m_arrayAllKeys.size();
    m_bannerHold.take();
    m_bannerHold.post("Show");
    callSyncOperation();
}

void AddDropBox::callSyncOperation() {
    auto& defaults = UserDefaults::standardUserDefaults();
    const fs::path documents = platform::foundation::AppHome::current().documents();
    while (!m_arrayAllKeys.empty()) {
        const std::string& local = m_arrayAllKeys.back();
        const std::string& dropboxPath = m_arrayAllValues.back();
        const auto localPart = localPartOfSyncedPath(local, documents);
        if (!localPart || dropboxPath.empty()) {
            log("Push sync skips " + local + ": it is not a folder below " + documents.string() +
                " or has no Dropbox folder");
            m_anyPairFailed = true;
            m_arrayAllKeys.pop_back();
            m_arrayAllValues.pop_back();
            continue;
        }
        defaults.setString(dropboxPath, user_default_keys::kdropboxSyncPath);
        const auto slash = localPart->rfind('/');
        defaults.setString(slash == 0 ? "/" : localPart->substr(0, slash), user_default_keys::kattachedLoaclPath);
        m_syncer = DropboxFolderSync::create();
        m_syncer->setIsComingFromRightViewController(true);
        // The registered folder itself, which may no longer carry the Dropbox folder's name.
        m_syncer->setLocalFolder(local);
        m_syncer->setDelegate(sharedAs<AddDropBox>());
        m_syncer->doSync();
        return;
    }
    finishPushSync();
}

void AddDropBox::syncComplete(DropboxFolderSync& sync) {
    const bool succeeded = sync.succeeded();
    // Kept until this answer is handled: the engine is still on the stack.
    auto finished = std::move(m_syncer);
    if (m_arrayAllKeys.empty()) return;
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(user_default_keys::kdropboxSyncPath);
    defaults.removeObjectForKey(user_default_keys::kattachedLoaclPath);
    if (succeeded) {
        m_syncedLocalPaths.push_back(m_arrayAllKeys.back());
    } else {
        log("Push sync: " + m_arrayAllKeys.back() + " did not sync: " + sync.failureMessage());
        m_anyPairFailed = true;
    }
    m_arrayAllKeys.pop_back();
    m_arrayAllValues.pop_back();
    if (!m_arrayAllKeys.empty()) {
        startPairAfter(kPauseBetweenPairs);
        return;
    }
    finishPushSync();
}

void AddDropBox::startPairAfter(double seconds) {
    auto self = sharedAs<AddDropBox>();
    platform::foundation::RunLoop::main().postDelayed(Seconds(seconds), self, [self] { self->callSyncOperation(); },
                                                      "push sync next pair");
}

void AddDropBox::finishPushSync() {
    // Only folders that really synced count as unchanged again; the others keep their mark.
    auto& defaults = UserDefaults::standardUserDefaults();
    if (!m_anyPairFailed) {
        defaults.removeObjectForKey(user_default_keys::kModifiedDictionary);
    } else {
        auto marks = defaults.dictionaryForKey(user_default_keys::kModifiedDictionary);
        for (const auto& path : m_syncedLocalPaths) marks.erase(path);
        defaults.setObject(Value(std::move(marks)), user_default_keys::kModifiedDictionary);
    }
    m_doneWords = pushSyncDoneWords(m_syncedLocalPaths.size(), m_pairsInRun);
    m_syncedLocalPaths.clear();
    // Its done shows a moment later, unless the banner has another run to show.
    m_bannerHold.workEnded();
    auto self = sharedAs<AddDropBox>();
    platform::foundation::RunLoop::main().postDelayed(Seconds(kHideDelay), self,
                                                      [self] { self->postNotificationWiithDelay(); },
                                                      "push sync done");
}

void AddDropBox::postNotificationWiithDelay() {
    auto self = sharedAs<AddDropBox>();
    platform::foundation::RunLoop::main().postDelayed(Seconds(kHideDelay), self,
                                                      [self] { self->callHideNotificationBadge(); },
                                                      "push sync badge");
    m_bannerHold.end("Hide/" + m_doneWords);
}

void AddDropBox::callHideNotificationBadge() {
    if (platform::ui::Device::current().isPad()) {
        NotificationCenter::defaultCenter().post(notification_names::kBadgeSetToHidden);
    } else {
        auto& state = app();
        UserDefaults::standardUserDefaults().setInteger(0, user_default_keys::kbaddgeCount);
        state.setNumberOfSyncFolderUpdatedFiles(0);
        if (const auto& tabBar = state.iPhoneDeviceTabBar(); tabBar && tabBar->items().size() > kSyncTabIndex) {
            tabBar->items()[kSyncTabIndex]->setBadgeValue(std::nullopt);
        }
    }
    if (m_anyPairFailed) restartBadgeCount();
    m_pushSyncRunning = false;
    runningPushSync().reset();
    m_keepAlive.letGo();
}

void AddDropBox::restartBadgeCount() {
    // Some pairs did not sync, so the cleared badge is counted afresh: the pairs that synced now
    // count nothing, and those that failed show their changes again.
    auto& state = app();
    std::shared_ptr<SyncChangeCheck> check;
    if (auto menu = std::dynamic_pointer_cast<LeftViewController>(state.syncFileCount())) {
        check = menu->syncCheck();
    } else if (auto container = std::dynamic_pointer_cast<::ViewController>(state.objPush())) {
        check = container->syncCheck();
    }
    if (!check) return;
    check->cancelRequests();
    check->start(0);
}
