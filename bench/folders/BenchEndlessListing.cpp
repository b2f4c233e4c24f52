// The peak memory and time of a folder listing whose service never stops naming a next page (1,000
// fresh files a page), through each cloud client over libcurl on loopback, until the client gives up.
// Each storage's listing runs in a child process of its own, so that its peak is its own.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "ChildProcess.h"
#include "EmulatorHost.h"
#include "cloud-emulator/EndlessListingService.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/net/CurlTransport.h"

namespace {

namespace fs = std::filesystem;
using namespace velt::bench;
using velt::testing::EndlessListingService;

// The parent starts its own executable again with this word, followed by the service's number, the
// home and the base URL. With the program's name that makes five words, which is what main tests
// for.
constexpr const char* kChildFlag = "--child";
// Given to each endless service and printed in the report: 50 pages, for example, stand for 50,000
// entries named to the client.
constexpr int kEntriesPerPage = 1000;
// Far above what any bounded listing takes on loopback; only a listing that never ends reaches it.
constexpr platform::foundation::Seconds kWatchdog{900};

// The parent mounts the endless service under this path and the child builds its listing endpoints
// from it, so both sides must go through this function to meet.
const char* prefixOf(Service service) {
    switch (service) {
    case Service::Dropbox: return "/endless-dropbox";
    case Service::Live: return "/endless-graph";
    case Service::Drive: return "/endless-drive";
    }
    return "";
}

// How the child's listing ended: the client's message, or none while it runs.
struct Outcome {
    // Stays false until a client has answered, which is how runChild tells an ended listing from
    // one the watchdog stopped.
    bool finished = false;
    std::string message;
    // May be called before the loop runs, as when a client cannot be created; runChild then reads
    // `finished` and does not start the loop.
    void end(std::string what) {
        finished = true;
        message = std::move(what);
        platform::foundation::RunLoop::main().quit();
    }
};

// Turns either answer of the client into an Outcome. It holds the Outcome by reference, so
// runChild's local must live as long as a callback can still come.
class DropboxListing : public platform::clouds::dropbox::DBRestClientDelegate {
public:
    explicit DropboxListing(Outcome& outcome) : m_outcome(outcome) {}
    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& folder) override {
        m_outcome.end("listed " + std::to_string(folder.contents().size()) + " items");
    }
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override {
        m_outcome.end(error.message);
    }

private:
    Outcome& m_outcome;
};

// Works in two steps: the sign-in answer starts the listing, and the listing's answer ends the
// run. A failure in either step ends it too, with that step's message.
class LiveListing : public platform::clouds::live::LiveOperationDelegate, public platform::clouds::live::LiveAuthDelegate {
public:
    explicit LiveListing(Outcome& outcome) : m_outcome(outcome) {}
    // Filled by listLive once the client exists; until then authCompleted has nothing to lock. It
    // is weak, so the listing does not keep the client alive; runChild's `keep` does that.
    std::weak_ptr<platform::clouds::live::LiveConnectClient> client;
    // getWithPath takes its delegate as a shared pointer, which authCompleted cannot get from a
    // plain `this`; listLive sets it before the client is created.
    std::shared_ptr<LiveListing> self;

    void authCompleted(platform::clouds::live::LiveConnectSessionStatus,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string&) override {
        const auto live = client.lock();
        if (!live || !session) return m_outcome.end("no stored SkyDrive session");
        live->getWithPath("me/skydrive/files", self, "bench");
    }
    void authFailed(const platform::foundation::Error& error, const std::string&) override { m_outcome.end(error.message); }
    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override {
        m_outcome.end("listed " + std::to_string(operation.items.size()) + " items");
    }
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation&) override {
        m_outcome.end(error.localizedDescription());
    }

private:
    Outcome& m_outcome;
};

// Only the API and content paths lead to the endless service; sign-in and token requests go to the
// emulator's own paths. For a base URL B the listing asks B/endless-dropbox/api, while tokens come
// from B/dropbox/api/oauth2/token.
void listDropbox(const std::string& baseUrl, Outcome& outcome, std::vector<std::shared_ptr<void>>& keep) {
    using namespace platform::clouds::dropbox;
    DBSessionConfig config;
    const std::string base = baseUrl + prefixOf(Service::Dropbox);
    const std::string auth = baseUrl + "/dropbox";
    config.endpoints = {base + "/api", base + "/content", auth + "/www/oauth2/authorize", auth + "/api/oauth2/token"};
    config.transport = std::make_shared<platform::net::CurlTransport>();
    config.redirectUri = std::string(kRedirectBase) + "dropbox";
    auto session = DBSession::create(kDropboxAppKey, "dropbox", config);
    auto client = DBRestClient::create(session);
    auto listing = std::make_shared<DropboxListing>(outcome);
    client->setDelegate(listing);
    client->loadMetadata("/Endless");
    // The loop runs only after this function has returned, so the local pointers alone would let
    // go of the session, client and delegate too early.
    keep.insert(keep.end(), {session, client, listing});
}

void listLive(const std::string& baseUrl, Outcome& outcome, std::vector<std::shared_ptr<void>>& keep) {
    using namespace platform::clouds::live;
    auto environment = std::make_shared<LiveConnectEnvironment>();
    const std::string auth = baseUrl + "/graph";
    environment->endpoints = LiveEndpoints{baseUrl + prefixOf(Service::Live) + "/v1.0",
                                           auth + "/login/consumers/oauth2/v2.0/authorize",
                                           auth + "/login/consumers/oauth2/v2.0/token",
                                           std::string(kRedirectBase) + "live"};
    environment->transport = std::make_shared<platform::net::CurlTransport>();
    // Nothing is opened in the child, so a sign-in that needs a browser page cannot go on and the
    // listing depends on a stored session.
    environment->openUrl = [](const std::string&) { return false; };
    // The call that creates the client is not handed an environment, so this one has to be current
    // before it.
    LiveConnectEnvironment::setCurrent(environment);
    auto listing = std::make_shared<LiveListing>(outcome);
    listing->self = listing;
    auto created = LiveConnectClient::initWithClientIdScopesDelegateUserState(
        kLiveClientId, {"wl.signin", "wl.basic", "wl.skydrive_update"}, listing, "bench");
    if (!created.ok()) return outcome.end(created.error().message);
    listing->client = created.value();
    keep.insert(keep.end(), {environment, listing, created.value()});
}

// Needs no delegate class: one callback ends the run for success and failure alike. It captures
// the Outcome by reference, under the same lifetime rule as the delegates above.
void listDrive(const std::string& baseUrl, Outcome& outcome, std::vector<std::shared_ptr<void>>& keep) {
    using namespace platform::clouds::gdrive;
    const std::string auth = baseUrl + "/gdrive";
    const GDriveEndpoints endpoints{baseUrl + prefixOf(Service::Drive), auth + "/o/oauth2/v2/auth", auth + "/oauth2/token"};
    auto service = GDriveService::create(endpoints, std::make_shared<platform::net::CurlTransport>());
    service->setAuthorizer(
        GDriveAuthorization::authForGoogleFromKeychainForName(kDriveKeychainItem, kDriveClientId, kDriveClientSecret));
    keep.push_back(service);
    service->executeQuery(GDriveQuery::queryForFilesList(), [&outcome](platform::foundation::Result<GDriveQueryResult> result) {
        outcome.end(result.ok() ? "listed " + std::to_string(result.value().items.size()) + " items"
                                : result.error().message);
    });
}

// Starts one client and runs the loop until it answers or the watchdog fires. Outcome::end quits
// RunLoop::main(), so world.loop() has to be that same loop.
int runChild(Service service, const fs::path& home, const std::string& baseUrl) {
    BenchWorld world(home);
    if (!world.prepared().ok()) return 1;
    Outcome outcome;
    // Declared after `outcome`, so that on any way out these objects are released before the
    // Outcome they refer to.
    std::vector<std::shared_ptr<void>> keep;
    switch (service) {
    case Service::Dropbox: listDropbox(baseUrl, outcome, keep); break;
    case Service::Live: listLive(baseUrl, outcome, keep); break;
    case Service::Drive: listDrive(baseUrl, outcome, keep); break;
    }
    // An answer that is already in has made its call to quit; starting the loop now could wait for
    // one that does not come again.
    if (!outcome.finished) {
        // The watchdog quits the loop without touching the outcome, so `finished` stays false and
        // the exit code becomes 1.
        world.loop().postDelayed(kWatchdog, [&world] { world.loop().quit(); }, "watchdog");
        world.loop().run();
    }
    // The clients go while the world and its loop still exist, and before the current environment
    // is taken away.
    keep.clear();
    platform::clouds::live::LiveConnectEnvironment::setCurrent(nullptr);
    std::cout << (outcome.finished ? outcome.message : "no end within the watchdog's time") << std::endl;
    // The listing has no last page, so a client's error message is a proper end and also gives 0.
    return outcome.finished ? 0 : 1;
}

}  // namespace

// One program in two roles. The child's role is settled first, before a temporary folder or
// emulator is made; the parent hosts the emulator and measures one child after another.
int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == kChildFlag) {
        // The number is the enumerator's value as the parent wrote it, so the three services must
        // keep the values 0 to 2.
        const int service = std::atoi(argv[2]);
        if (service < 0 || service > 2) return 2;
        return runChild(static_cast<Service>(service), argv[3], argv[4]);
    }
    ChildLauncher launcher;
    // "--storage dropbox|skydrive|gdrive" runs one storage only.
    const std::string only = argc == 3 && std::string(argv[1]) == "--storage" ? argv[2] : "";
    // Matched by index with `services` below, so both lists must keep the same order.
    const char* words[] = {"dropbox", "skydrive", "gdrive"};
    // mkdtemp writes the final name over the six X's in this buffer, so `root` can be taken from
    // it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "velt-bench-endless-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    int result = 0;
    {
        // Lives in an inner block so that the host is gone before its folder is removed.
        EmulatorHost host(root);
        const std::vector<std::pair<Service, EndlessListingService::Wire>> services{
            {Service::Dropbox, EndlessListingService::Wire::Dropbox},
            {Service::Live, EndlessListingService::Wire::Graph},
            {Service::Drive, EndlessListingService::Wire::Drive}};
        std::vector<std::shared_ptr<EndlessListingService>> endless;
        for (const auto& [service, wire] : services) {
            // Each storage gets its own service object, so the page counts do not mix, and
            // `endless` keeps them in the order of `services` for the report.
            endless.push_back(std::make_shared<EndlessListingService>(wire, kEntriesPerPage));
            host.mount(prefixOf(service), endless.back());
        }
        if (auto started = host.start(0); !started.ok()) {
            std::fprintf(stderr, "bench_endless_listing: %s\n", started.error().message.c_str());
            return 1;
        }
        for (std::size_t i = 0; i < services.size(); ++i) {
            const Service service = services[i].first;
            if (!only.empty() && only != words[i]) continue;
            // The link /proc/self/exe names the running program however it was started. The child
            // gets the host's home and base URL, so it works on the data of this emulator.
            const ChildMeasure measure =
                launcher.run({fs::read_symlink("/proc/self/exe").string(), kChildFlag,
                              std::to_string(static_cast<int>(service)), host.home().string(), host.baseUrl()});
            // The pages are counted here in the parent, where the services run; time, peak and
            // exit code are the child's.
            std::printf("bench_endless_listing: %-12s %5d pages of %d in %6.1f s, peak %7.1f MiB, exit %d\n",
                        serviceName(service), endless[i]->pages(), kEntriesPerPage, measure.seconds, measure.peakMiB,
                        measure.exitCode);
            // A failed child marks the whole run as failed, but the remaining storages are still
            // measured.
            if (measure.exitCode != 0) result = 1;
        }
    }
    fs::remove_all(root);
    return result;
}
