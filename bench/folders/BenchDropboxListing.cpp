// How long our Dropbox client takes to list a folder of 10,000 items from the emulator on loopback
// (list_folder, then list_folder/continue until the last page), against the curl tool making the same
// paged requests, one curl run per page, in the same run; and how much memory the emulator, which runs
// in this process as it does in the program's emulated clouds, holds for the listings' cursors.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EmulatorHost.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/Json.h"
#include "platform/net/CurlTransport.h"

namespace {

namespace fs = std::filesystem;
using namespace velt::bench;
using Clock = std::chrono::steady_clock;
namespace dropbox = platform::clouds::dropbox;

constexpr const char* kFolder = "/big";
constexpr int kRuns = 3;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024;
    }
    return 0;
}

class Listing : public dropbox::DBRestClientDelegate {
public:
    void restClientLoadedMetadata(dropbox::DBRestClient&, const dropbox::DBMetadata& metadata) override {
        items = metadata.contents().size();
        platform::foundation::RunLoop::main().quit();
    }
    void restClientLoadMetadataFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        failure = error.message;
        platform::foundation::RunLoop::main().quit();
    }
    std::size_t items = 0;
    std::string failure;
};

// Our client over libcurl, as the screens use it; answers the items listed, or -1.
long clientListing(const std::string& baseUrl) {
    dropbox::DBSessionConfig config;
    const std::string base = baseUrl + "/dropbox";
    config.endpoints = {base + "/api", base + "/content", base + "/www/oauth2/authorize", base + "/api/oauth2/token"};
    config.transport = std::make_shared<platform::net::CurlTransport>();
    config.redirectUri = std::string(kRedirectBase) + "dropbox";
    auto session = dropbox::DBSession::create(kDropboxAppKey, "dropbox", config);
    auto client = dropbox::DBRestClient::create(session);
    auto listing = std::make_shared<Listing>();
    client->setDelegate(listing);
    client->loadMetadata(kFolder);
    platform::foundation::RunLoop::main().run();
    if (!listing->failure.empty()) {
        std::fprintf(stderr, "bench_dropbox_listing: %s\n", listing->failure.c_str());
        return -1;
    }
    return static_cast<long>(listing->items);
}

// The same pages with the curl tool; answers the items listed, or -1.
long curlListing(ChildLauncher& launcher, const std::string& baseUrl, const fs::path& authorization, const fs::path& work) {
    const fs::path page = work / "page.json";
    nlohmann::json body{{"path", kFolder}, {"recursive", false}};
    std::string route = "/dropbox/api/2/files/list_folder";
    long items = 0;
    while (true) {
        const std::vector<std::string> command{"curl", "-sS", "--fail", "-H", "@" + authorization.string(), "-H",
                                               "Content-Type: application/json", "--data-binary", body.dump(), "-o",
                                               page.string(), baseUrl + route};
        if (launcher.run(command).exitCode != 0) return -1;
        std::ifstream in(page);
        const auto answer = platform::foundation::parseJson(in);
        if (!answer.is_object() || !answer.contains("entries")) return -1;
        items += static_cast<long>(answer["entries"].size());
        if (!answer.value("has_more", false)) return items;
        body = {{"cursor", answer.value("cursor", std::string())}};
        route = "/dropbox/api/2/files/list_folder/continue";
    }
}

}  // namespace

int main(int argc, char** argv) {
    ChildLauncher launcher;
    const int items = argc > 2 && std::string(argv[1]) == "--items" ? std::max(1, std::atoi(argv[2])) : 10000;
    std::string pattern = (fs::temp_directory_path() / "velt-bench-listing-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    int result = 1;
    {
        EmulatorHost host(root);
        if (auto started = host.start(0); !started.ok()) {
            std::fprintf(stderr, "bench_dropbox_listing: %s\n", started.error().message.c_str());
            return 1;
        }
        // Items laid into the account's folder by hand, as the emulator allows.
        const fs::path folder = root / "emulator" / "dropbox" / "files" / fs::path(kFolder).filename();
        fs::create_directories(folder);
        for (int i = 0; i < items; ++i) std::ofstream(folder / ("item-" + std::to_string(i) + ".txt")) << i;
        const fs::path authorization = root / "authorization";
        if (auto written = host.writeAuthorizationHeader(Service::Dropbox, authorization); !written.ok()) return 1;

        const double residentAtStart = statusMiB("VmRSS");
        // The first listing gives the items their ids and is not timed.
        if (clientListing(host.baseUrl()) != items) return 1;
        double clientBest = 1e9;
        double curlBest = 1e9;
        bool complete = true;
        for (int run = 0; run < kRuns; ++run) {
            auto start = Clock::now();
            complete = complete && clientListing(host.baseUrl()) == items;
            clientBest = std::min(clientBest, secondsSince(start));
            start = Clock::now();
            complete = complete && curlListing(launcher, host.baseUrl(), authorization, root) == items;
            curlBest = std::min(curlBest, secondsSince(start));
        }
        if (complete) {
            const double ratio = clientBest / curlBest;
            std::printf("bench_dropbox_listing: %d items in pages of list_folder/continue: client %.3f s, curl %.3f s, "
                        "ratio %.2fx (goal 2x: %s), best of %d\n",
                        items, clientBest, curlBest, ratio, ratio <= 2 ? "met" : "NOT met", kRuns);
            // The process's peak is the emulator's listings and server threads above what the process
            // held before the first listing (the client's own share is a few MiB).
            std::printf("bench_dropbox_listing: memory: %.1f MiB resident before the first listing, peak %.1f MiB "
                        "(+%.1f), %.1f MiB after %d listings\n",
                        residentAtStart, statusMiB("VmHWM"), statusMiB("VmHWM") - residentAtStart, statusMiB("VmRSS"),
                        1 + 2 * kRuns);
            result = 0;
        } else {
            std::fprintf(stderr, "bench_dropbox_listing: a listing came back incomplete\n");
        }
    }
    fs::remove_all(root);
    return result;
}
