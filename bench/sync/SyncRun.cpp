/*
 * Runs one Dropbox folder sync to its end in the calling process, against the server named by the
 * job's base URL, and turns the result into an exit code. The job crosses a command line as four
 * words, written by syncArguments and read back by parseSyncArguments. runSync installs the shared
 * session and the folder defaults before it starts the engine, then blocks in the loop until the
 * delegate or the watchdog quits it. The session's requests pass through a counting transport,
 * whose totals are printed whether or not the sync succeeded.
 */
#include "SyncRun.h"

#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "BenchAccounts.h"
#include "BenchWorld.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CurlTransport.h"
#include "services/DropboxFolderSync.h"
#include "state/UserDefaultKeys.h"

namespace velt::bench {

namespace {

constexpr const char* kSyncFlag = "--sync";
// Far above any loopback run of the sizes used (a first run of 600,000 files among them); only a hung
// run reaches it.
constexpr platform::foundation::Seconds kWatchdog{4 * 3600};

// Hands every request on, counting them by route ("files/list_folder").
class CountingTransport : public platform::net::HttpTransport {
public:
    explicit CountingTransport(std::shared_ptr<platform::net::HttpTransport> next) : m_next(std::move(next)) {}
    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override {
        // A URL ending in "/2/files/list_folder" is counted as "files/list_folder"; one without
        // "/2/" is counted whole. The URL is read before the request is moved on.
        const auto at = request.url.find("/2/");
        ++counts[at == std::string::npos ? request.url : request.url.substr(at + 3)];
        return m_next->send(std::move(request), std::move(callbacks));
    }
    std::map<std::string, int> counts;

private:
    std::shared_ptr<platform::net::HttpTransport> m_next;
};

class Completion : public DropboxFolderSyncDelegate {
public:
    explicit Completion(BenchWorld& world) : m_world(world) {}
    void syncComplete(DropboxFolderSync&) override {
        // Tells a finished sync from the watchdog, which quits the same loop but leaves this
        // false.
        ended = true;
        m_world.loop().quit();
    }
    bool ended = false;

private:
    BenchWorld& m_world;
};

}  // namespace

std::vector<std::string> syncArguments(const SyncJob& job) {
    return {kSyncFlag, job.home.string(), job.baseUrl, job.folder};
}

std::optional<SyncJob> parseSyncArguments(const std::vector<std::string>& words) {
    // The words must stand in the order syncArguments writes them: flag, home, base URL, folder.
    if (words.size() != 4 || words[0] != kSyncFlag) return std::nullopt;
    return SyncJob{words[1], words[2], words[3]};
}

int runSync(const SyncJob& job) {
    using namespace platform::clouds::dropbox;
    BenchWorld world(job.home);
    if (!world.prepared().ok()) {
        std::cerr << "sync: " << world.prepared().error().message << "\n";
        return 1;
    }
    DBSessionConfig config;
    const std::string base = job.baseUrl + "/dropbox";
    config.endpoints = {base + "/api", base + "/content", base + "/www/oauth2/authorize", base + "/api/oauth2/token"};
    // Kept under its concrete type, so that the counts can still be read once the engine and the
    // shared session are gone.
    auto counting = std::make_shared<CountingTransport>(std::make_shared<platform::net::CurlTransport>());
    config.transport = counting;
    config.redirectUri = std::string(kRedirectBase) + "dropbox";
    DBSession::setSharedSession(DBSession::create(kDropboxAppKey, "dropbox", config));

    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    // Set only when they differ: the person chose the pair once, before any run, and writing the user
    // defaults again (with their flush to disk) is no part of a sync.
    for (const auto& [key, value] : {std::pair(user_default_keys::kdropboxSyncPath, "/" + job.folder),
                                     std::pair(user_default_keys::kattachedLoaclPath, std::string())}) {
        if (defaults.stringForKey(key) != value) defaults.setString(value, key);
    }
    auto completion = std::make_shared<Completion>(world);
    auto engine = DropboxFolderSync::create();
    engine->setIsComingFromRightViewController(true);
    engine->setDelegate(completion);
    engine->doSync();
    world.loop().postDelayed(kWatchdog, [&world] { world.loop().quit(); }, "watchdog");
    world.loop().run();
    // Both answers are copied out here, because the engine is released before they are reported.
    const bool succeeded = engine->succeeded();
    const std::string message = engine->failureMessage();
    engine.reset();
    DBSession::setSharedSession(nullptr);

    int total = 0;
    std::string byRoute;
    for (const auto& [route, count] : counting->counts) {
        total += count;
        byRoute += " " + route + " " + std::to_string(count);
    }
    // Each route adds a leading space, which substr(1) drops: counts of 2 and 3 give "requests: 5
    // (files/download 2 files/list_folder 3)". With no requests the start is 0, since substr(1) on
    // an empty string would throw.
    std::cout << "    requests: " << total << " (" << byRoute.substr(byRoute.empty() ? 0 : 1) << ")\n" << std::flush;
    if (!completion->ended || !succeeded) {
        std::cerr << "sync: " << (completion->ended ? message : "the run did not end") << "\n";
        return 1;
    }
    return 0;
}

}  // namespace velt::bench
