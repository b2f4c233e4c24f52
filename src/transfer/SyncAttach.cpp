#include "transfer/SyncAttach.h"

#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "services/CountFolderToSync.h"

using platform::foundation::UserDefaults;

std::shared_ptr<SyncAttach> SyncAttach::create(Pair pair) { return std::shared_ptr<SyncAttach>(new SyncAttach(std::move(pair))); }

std::string SyncAttach::deviceFolder() const {
    const auto slash = m_pair.dropboxPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? m_pair.dropboxPath : m_pair.dropboxPath.substr(slash + 1);
    return m_pair.deviceParent.empty() ? name : m_pair.deviceParent + "/" + name;
}

void SyncAttach::start(std::function<void()> finished) {
    m_finished = std::move(finished);
    auto& defaults = UserDefaults::standardUserDefaults();
    // The engine reads the pair from these two defaults during its run.
    defaults.setString(m_pair.deviceParent, user_default_keys::kattachedLoaclPath);
    defaults.setString(m_pair.dropboxPath, user_default_keys::kdropboxSyncPath);
    m_keptUntilAnswered.keep(shared_from_this());
    m_syncer = DropboxFolderSync::create();
    m_syncer->setIsComingFromRightViewController(true);
    m_syncer->setIsDownloadingFiles(true);
    m_syncer->setDelegate(weak_from_this());
    m_syncer->doSync();
    m_bannerHold.take();
    m_bannerHold.post("Show");
}

void SyncAttach::syncComplete(DropboxFolderSync&) {
    // Kept until this answer is handled: the engine is still on the stack.
    auto syncer = std::move(m_syncer);
    auto self = shared_from_this();
    m_keptUntilAnswered.letGo();
    auto& defaults = UserDefaults::standardUserDefaults();
    (void)defaults.removeObjectForKey(user_default_keys::kdropboxSyncPath);
    (void)defaults.removeObjectForKey(user_default_keys::kattachedLoaclPath);
    const auto device = platform::foundation::AppHome::current().documents() / deviceFolder();
    CountFolderToSync::setValueAtPathWithDropBoxPath(device.string(), m_pair.dropboxPath + "/");
    m_bannerHold.end("Hide");
    auto finished = std::move(m_finished);
    if (finished) finished();
}
