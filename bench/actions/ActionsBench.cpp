// Copies one large file Dropbox -> Google Drive and SkyDrive -> Dropbox through the file actions
// screen's single-file chain, against the emulator on a loopback port, beside the curl tool
// downloading the same file and uploading it again with the same requests, and prints seconds, peak
// memory and the ratio to the two curl runs one after the other. Each copy runs in a child process of
// its own, so that its peak memory is its own. See README.md.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChainRun.h"
#include "BenchFiles.h"
#include "ChildProcess.h"
#include "ClientTransfer.h"
#include "CurlCommands.h"
#include "EmulatorHost.h"
#include "cloud-emulator/DriveStore.h"
#include "platform/foundation/Json.h"

namespace fs = std::filesystem;
using namespace velt::bench;

namespace {

constexpr double kGoalPeakMiB = 64;
constexpr const char* kDropboxSourceName = "src.bin";
constexpr const char* kSkyDriveSourceName = "sky.bin";

nlohmann::json readJson(const fs::path& file) {
    std::ifstream in(file);
    return platform::foundation::parseJson(in);
}

// The Drive items called `name`, read as the emulator reads its store at a start: its index, then the
// log of what changed since (where new items go first).
std::set<std::string> driveItemsNamed(const fs::path& driveRoot, const std::string& name) {
    // A set of ids, because Drive allows several files of one name; runChain knows its own copy by
    // the id that is new. A store that cannot be loaded gives an empty set, the same as no match.
    std::set<std::string> ids;
    cloud_emulator::DriveStore store(driveRoot);
    if (!store.load().ok()) return ids;
    for (const auto* item : store.allItems())
        if (item->name == name) ids.insert(item->id);
    return ids;
}

// One line of the final table. The pair's text is also what links a chain row to its curl row
// there.
struct Row {
    std::string pair;
    std::string who;
    ChildMeasure measure;
    bool verified = false;
};

// Carries one whole benchmark: run starts the emulator, writes the source file, stores an
// authorization header for each service, places the sources, then makes four measured copies whose
// rows printTable compares. The launcher is borrowed and must outlive this object.
class Bench {
public:
    Bench(ChildLauncher& launcher, fs::path root, std::uint64_t size, std::string self)
        : m_launcher(launcher), m_root(std::move(root)), m_size(size), m_self(std::move(self)) {}

    int run() {
        EmulatorHost host(m_root);
        if (auto started = host.start(m_size); !started.ok()) return fail("emulator: " + started.error().message);
        m_host = &host;
        m_source = m_root / "source.bin";
        // The fixed seed makes the source the same bytes on every run of a given size.
        std::mt19937_64 random(1);
        if (!writeRandomFile(m_source, m_size, random)) return fail("cannot write the source file");
        for (Service service : {Service::Dropbox, Service::Live, Service::Drive}) {
            // The slot is the enum's value, Dropbox 0, Live 1 and Drive 2, which context uses to
            // find it again; the header file takes the same number, such as authorization-1 for
            // Live.
            m_contexts[static_cast<int>(service)] = {host.baseUrl(), m_root / ("authorization-" + std::to_string(static_cast<int>(service))),
                                                     host.graphRootId()};
            if (auto written = host.writeAuthorizationHeader(service, context(service).authorizationHeader); !written.ok())
                return fail(written.error().message);
        }
        std::cout << "emulator at " << host.baseUrl() << ", file of " << m_size / kMiB << " MiB\n" << std::flush;
        // The SkyDrive runs address their source by id, which exists only once the file has been
        // uploaded.
        const std::string skyId = placeSources();
        if (skyId.empty()) return fail("the source files could not be placed in the emulated clouds");

        // Each pair lets the other side go first, so that neither always meets the caches and the
        // disk as the one before left them.
        runChain(ChainPair::DropboxToDrive, "/bench/" + std::string(kDropboxSourceName), kDropboxSourceName, "root");
        runCurl(ChainPair::DropboxToDrive, Service::Dropbox, "/bench/" + std::string(kDropboxSourceName), Service::Drive);
        runCurl(ChainPair::SkyDriveToDropbox, Service::Live, skyId, Service::Dropbox);
        runChain(ChainPair::SkyDriveToDropbox, skyId, kSkyDriveSourceName, "bench");
        // The host is a local of this method, so the pointer to it is dropped before it goes.
        m_host = nullptr;
        printTable();
        // The status tells only of finished and verified copies; a goal shown as MISSED still
        // answers 0.
        return std::all_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return rowSucceeded(row); }) ? 0 : 1;
    }

private:
    const CurlContext& context(Service service) const { return m_contexts[static_cast<int>(service)]; }
    fs::path emulatorRoot(const char* service) const { return m_root / "emulator" / service; }

    // Not timed: curl puts the Dropbox source in place, our SkyDrive client the SkyDrive one (above
    // Graph's one-request limit it needs an upload session). Answers the SkyDrive item's id.
    std::string placeSources() {
        const fs::path answer = m_root / "place-answer.json";
        if (m_launcher.run(curlUpload(Service::Dropbox, context(Service::Dropbox), m_source, kDropboxSourceName, answer)).exitCode != 0)
            return {};
        std::vector<std::string> command{m_self};
        // The upload runs in a second process of this program, which signs in from the emulator
        // host's home folder.
        const auto words = childArguments({Service::Live, Direction::Upload, m_host->home(), m_host->baseUrl(), m_source, kSkyDriveSourceName});
        command.insert(command.end(), words.begin(), words.end());
        if (m_launcher.run(command).exitCode != 0) return {};
        const CurlContext& live = context(Service::Live);
        // That child answers only an exit code, so the new item's id is looked up by name among
        // the root folder's children.
        const std::vector<std::string> list{"curl", "-sS", "--fail", "-H", "@" + live.authorizationHeader.string(), "-o", answer.string(),
                                            live.baseUrl + "/graph/v1.0/me/drive/items/" + live.graphRootId + "/children"};
        if (m_launcher.run(list).exitCode != 0) return {};
        const auto listing = readJson(answer);
        if (!listing.is_object() || !listing.contains("value")) return {};
        // A missing name or id reads as an empty string, and run treats an empty id as failure.
        for (const auto& item : listing["value"])
            if (item.value("name", std::string()) == kSkyDriveSourceName) return item.value("id", std::string());
        return {};
    }

    static const char* pairName(ChainPair pair) {
        return pair == ChainPair::DropboxToDrive ? "Dropbox -> Google Drive" : "SkyDrive -> Dropbox";
    }

    void runChain(ChainPair pair, const std::string& source, const std::string& name, const std::string& destination) {
        // Taken before the copy, so that an older item of the same name is not mistaken for the
        // new one.
        const auto before = driveItemsNamed(emulatorRoot("gdrive"), name);
        std::vector<std::string> command{m_self};
        const auto words = chainArguments({pair, m_host->home(), m_host->baseUrl(), source, name, destination});
        command.insert(command.end(), words.begin(), words.end());
        const ChildMeasure measure = m_launcher.run(command);
        bool verified = false;
        if (pair == ChainPair::DropboxToDrive) {
            const auto after = driveItemsNamed(emulatorRoot("gdrive"), name);
            // With ids {a} before and {a, b} after, only b is compared, against the bytes in
            // blobs/b.
            for (const auto& id : after)
                if (!before.count(id)) verified = sameContent(m_source, emulatorRoot("gdrive") / "blobs" / id);
        } else {
            // The emulator keeps Dropbox files by path, so destination bench and name sky.bin lead
            // to files/bench/sky.bin.
            verified = sameContent(m_source, emulatorRoot("dropbox") / "files" / destination / name);
        }
        record({pairName(pair), "chain", measure, verified});
    }

    // curl fetches the file to disk, then sends it on: two runs, one after the other.
    void runCurl(ChainPair pair, Service from, const std::string& remote, Service to) {
        const fs::path copy = m_root / "curl-copy.bin";
        const fs::path answer = m_root / "curl-answer.json";
        const ChildMeasure down = m_launcher.run(curlDownload(from, context(from), remote, copy));
        // Times come from the children, so this comparison adds nothing to the row. A copy that
        // differs from the source is not sent on, and up then keeps its default exit code of -1.
        const bool downloaded = down.exitCode == 0 && sameContent(m_source, copy);
        ChildMeasure up;
        if (downloaded) up = m_launcher.run(curlUpload(to, context(to), copy, "curl-copy.bin", answer));
        fs::remove(copy);
        ChildMeasure both;
        // The runs follow each other, so their times add up while the larger peak counts: 3 s at
        // 10 MiB and 4 s at 12 MiB give 7 s and 12 MiB.
        both.seconds = down.seconds + up.seconds;
        both.peakMiB = std::max(down.peakMiB, up.peakMiB);
        both.cpuSeconds = down.cpuSeconds + up.cpuSeconds;
        // The download's failure is reported first; a good download with wrong content fails
        // through up's -1.
        both.exitCode = down.exitCode != 0 ? down.exitCode : up.exitCode;
        record({pairName(pair), "curl", both, downloaded});
    }

    void record(Row row) {
        std::cout << "  " << row.pair << " by " << row.who << ": " << (row.measure.exitCode == 0 ? "done" : "FAILED")
                  << (row.verified ? "" : " (content not verified)") << ", " << row.measure.seconds << " s\n"
                  << std::flush;
        m_rows.push_back(std::move(row));
    }

    static bool rowSucceeded(const Row& row) { return row.measure.exitCode == 0 && row.verified; }

    void printTable() const {
        std::printf("\n%-24s %-6s %10s %10s %10s %12s  %s\n", "pair", "by", "seconds", "MiB/s", "peak MiB", "curl/chain",
                    "goal (chain no slower than curl, <64 MiB)");
        for (const Row& row : m_rows) {
            const bool ok = rowSucceeded(row);
            // A failed row shows a rate of 0, and the test on seconds avoids dividing by zero.
            // 1024 MiB copied in 4 s gives 256.0.
            const double rate = ok && row.measure.seconds > 0 ? static_cast<double>(m_size) / kMiB / row.measure.seconds : 0;
            std::printf("%-24s %-6s %10.2f %10.1f %10.1f ", row.pair.c_str(), row.who.c_str(), row.measure.seconds, rate,
                        row.measure.peakMiB);
            const Row* curl = nullptr;
            // Matched by name and not by position, since the curl row follows the chain's in one
            // pair and precedes it in the other.
            for (const Row& other : m_rows)
                if (other.pair == row.pair && other.who == "curl") curl = &other;
            if (row.who == "chain" && ok && curl && curl->measure.exitCode == 0 && row.measure.seconds > 0) {
                // Above 1 the chain was faster: curl's 6 s against the chain's 5 s prints 1.20x,
                // which is met if the peak is also below 64 MiB.
                const double ratio = curl->measure.seconds / row.measure.seconds;
                const bool met = ratio >= 1.0 && row.measure.peakMiB < kGoalPeakMiB;
                std::printf("%11.2fx  %s\n", ratio, met ? "met" : "MISSED");
            } else {
                // The blank fills the same twelve characters as a ratio, so the last column stays
                // aligned.
                std::printf("%12s  %s\n", "", ok ? "" : "FAILED");
            }
        }
    }

    int fail(const std::string& message) const {
        std::cerr << "bench_actions: " << message << "\n";
        return 1;
    }

    ChildLauncher& m_launcher;
    fs::path m_root;
    std::uint64_t m_size;
    std::string m_self;
    fs::path m_source;
    CurlContext m_contexts[3];
    EmulatorHost* m_host = nullptr;
    std::vector<Row> m_rows;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Children started from this program leave through these two branches before a launcher is
    // made, so they fork no helper of their own.
    if (!words.empty() && words[0] == "--client") {
        const auto job = parseChildArguments(words);
        return job ? runClientTransfer(*job) : 2;
    }
    if (!words.empty() && words[0] == "--chain") {
        const auto job = parseChainArguments(words);
        return job ? runChain(*job) : 2;
    }
    ChildLauncher launcher;
    std::uint64_t size = 1024 * kMiB;
    // A zero, negative or non-numeric size falls through to the usage message; 256 gives 268435456
    // bytes.
    if (words.size() == 2 && words[0] == "--size-mb" && std::strtol(words[1].c_str(), nullptr, 10) > 0) {
        size = static_cast<std::uint64_t>(std::strtol(words[1].c_str(), nullptr, 10)) * kMiB;
    } else if (!words.empty()) {
        std::cerr << "usage: bench_actions [--size-mb N]   (N MiB, 1024 unless given)\n";
        return 2;
    }
    // The Bench is a temporary inside the lambda, so it is gone before its folder is removed.
    return runInBenchPlace("actions", [&](const BenchPlace& place) {
        return Bench(launcher, place.root, size, place.self.string()).run();
    });
}
