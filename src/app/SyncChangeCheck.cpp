#include "app/SyncChangeCheck.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBError.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpTransport.h"
#include "platform/ui/AlertView.h"
#include "services/CountFolderToSync.h"
#include "services/DropboxFolderSync.h"

namespace fs = std::filesystem;
namespace dropbox = platform::clouds::dropbox;
using platform::foundation::UserDefaults;
using platform::foundation::Value;

namespace {

struct Counts {
    int files = 0;
    int folders = 0;
};

bool isNotFound(const dropbox::DBError& error) {
    auto it = error.userInfo.find("error");
    return error.domain == dropbox::kDBErrorDomain && it != error.userInfo.end() &&
           it->second.find("not_found") != std::string::npos;
}

}  // namespace

SyncChangeCheck::SyncChangeCheck(std::function<void(int)> showCount) : m_showCount(std::move(showCount)) {}

SyncChangeCheck::~SyncChangeCheck() {
    if (m_timer) m_timer->invalidate();
    m_firstCheck.cancel();
}

void SyncChangeCheck::start(double firstDelaySeconds) {
    m_localPaths.clear();
    m_dropboxPaths.clear();
    for (const auto& [local, remote] : UserDefaults::standardUserDefaults().dictionaryForKey(user_default_keys::kDropBoxPath)) {
        m_localPaths.push_back(local);
        m_dropboxPaths.push_back(remote.asString());
    }
    m_count = 0;
    m_offlineShownThisPass = false;
    m_refusalShownThisPass = false;
    m_started = true;

    std::weak_ptr<SyncChangeCheck> weak = weak_from_this();
    auto& loop = platform::foundation::RunLoop::main();
    if (m_timer) m_timer->invalidate();
    m_timer = platform::foundation::Timer::scheduled(
        loop, platform::foundation::Seconds(kTickSeconds), true,
        [weak](platform::foundation::Timer&) {
            if (auto self = weak.lock()) self->findUnmatchedFiles();
        },
        "sync change check tick");
    if (firstDelaySeconds <= 0) {
        findUnmatchedFiles();
    } else {
        m_firstCheck = loop.postDelayed(platform::foundation::Seconds(firstDelaySeconds), [weak] {
            if (auto self = weak.lock()) self->findUnmatchedFiles();
        }, "sync change check first pass");
    }
}

const std::shared_ptr<dropbox::DBRestClient>& SyncChangeCheck::restClient() {
    const auto session = dropbox::DBSession::sharedSession();
    // A check is work begun now: a client of a sign-in that has ended since would refuse it.
    if (!m_restClient || m_restClient->signIn() != session->signIn()) {
        m_restClient = dropbox::DBRestClient::create(session);
        m_restClient->setDelegate(weak_from_this());
    }
    return m_restClient;
}

void SyncChangeCheck::cancelRequests() {
    if (!m_restClient) return;
    m_restClient->cancelAllRequests();
    m_requestOut = false;
}

void SyncChangeCheck::findUnmatchedFiles() {
    if (m_dropboxPaths.empty() || m_requestOut) return;
    if (!dropbox::DBSession::sharedSession()) return;
    m_requestOut = true;
    restClient()->loadMetadata(m_dropboxPaths.back());
}

int SyncChangeCheck::differenceCount(const std::string& localPath, const dropbox::DBMetadata& folder) const {
    Counts remote;
    for (const auto& child : folder.contents()) ++(child.isDirectory() ? remote.folders : remote.files);
    // Entries this device cannot read are on Dropbox all the same: uncounted, they would show as changes
    // that no sync ever settles.
    for (const auto& entry : folder.leftOut()) ++(entry.isDirectory ? remote.folders : remote.files);

    std::error_code ec;
    Counts local;
    for (const auto& entry : fs::directory_iterator(localPath, ec)) {
        if (entry.path().filename() == ".DS_Store") continue;
        std::error_code typeError;
        ++(entry.is_directory(typeError) ? local.folders : local.files);
    }
    return std::abs(local.files - remote.files) + std::abs(local.folders - remote.folders);
}

void SyncChangeCheck::restClientLoadedMetadata(dropbox::DBRestClient&, const dropbox::DBMetadata& metadata) {
    m_requestOut = false;
    if (m_localPaths.empty()) return;
    if (!metadata.isDirectory()) {
        platform::foundation::log("Sync check: " + metadata.path() + " is not a folder; the pair is skipped");
        finishPair();
        return;
    }
    const std::string& localPath = m_localPaths.back();
    // There but out of reach: a push sync names it with the cause; nothing is counted for it, and what
    // was recorded of its last sync stays.
    if (const int unreached = CountFolderToSync::syncedFolderUnreached(localPath); unreached != 0) {
        platform::foundation::log("Sync check: " + localPath + " cannot be read: " + std::strerror(unreached));
        finishPair();
        return;
    }
    if (CountFolderToSync::isSyncedFolderMissing(localPath)) {
        reportMissingFolder(localPath, m_dropboxPaths.back());
        finishPair();
        return;
    }
    const int pairCount = differenceCount(localPath, metadata);
    m_count += pairCount;
    UserDefaults::standardUserDefaults().setInteger(m_count, user_default_keys::kbaddgeCount);
    if (pairCount > 0) CountFolderToSync::setSyncFolderModified(localPath);
    if (m_showCount) m_showCount(m_count);
    finishPair();
}

void SyncChangeCheck::restClientLoadMetadataFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) {
    m_requestOut = false;
    platform::foundation::log("Sync check failed: " + error.description());
    if (isNotFound(error)) {
        // A Dropbox folder that no longer exists will not come back by asking again.
        finishPair();
        return;
    }
    if (error.domain != dropbox::kDBErrorDomain) {
        // The connection failed (down, or broken on the way): the pass waits on this pair and the
        // next tick asks again. Only a network that is down is called offline.
        if (!m_offlineShownThisPass) {
            m_offlineShownThisPass = true;
            showMessage(platform::net::isNetworkDown(error) ? "The internet connection appears to be offline."
                                                           : error.localizedDescription());
        }
        return;
    }
    // Dropbox refused (a revoked link, a server fault): asking again each tick would park the pass on
    // this pair for good, so the person hears of it once and the other pairs are still checked.
    if (!m_refusalShownThisPass) {
        m_refusalShownThisPass = true;
        showMessage("Dropbox did not answer the check of the synced folder " + m_dropboxPaths.back() + ": " +
                    error.message);
    }
    finishPair();
}

void SyncChangeCheck::reportMissingFolder(const std::string& localPath, const std::string& dropboxPath) {
    // Never made again here: an empty folder in its place would have the next push sync empty its
    // Dropbox folder. It counts nothing, since nothing can be synced for it.
    if (!dropboxPath.empty()) DropboxFolderSync::forgetStatusBelow(dropboxPath);
    platform::foundation::log("Sync check: " + localPath + " is not on this device");
    showMessage(CountFolderToSync::missingFolderMessage(localPath));
}

void SyncChangeCheck::showMessage(const std::string& message) {
    auto alert = std::make_shared<platform::ui::AlertView>("Message", message,
                                                           std::weak_ptr<platform::ui::AlertViewDelegate>(), "OK");
    alert->show();
}

void SyncChangeCheck::finishPair() {
    m_localPaths.pop_back();
    m_dropboxPaths.pop_back();
    if (!m_dropboxPaths.empty()) {
        findUnmatchedFiles();
        return;
    }
    UserDefaults::standardUserDefaults().setInteger(m_count, user_default_keys::kbaddgeCount);
    // The badge shows what is stored: a clean pass clears an old count.
    if (m_showCount) m_showCount(m_count);
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
}
