// Unzips an archive of many small files into a folder that already holds its tree (every file is
// replaced, every folder merged into), with the program's own unzip and with Info-ZIP's `unzip -o` on
// the same archive and the same standing tree, at each count of entries asked for, and prints the
// times, the time per entry (flat when the time grows linearly) and the ratio of the two.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "ChildProcess.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UsableCores.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"
#include "state/DeviceListingTime.h"
#include "transfer/UnzipArrival.h"
#include "transfer/UnzipPlacement.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kFilesPerFolder = 100;

// `entries` small text files of their own bytes, a hundred to a folder.
void writeTree(const fs::path& folder, std::size_t entries) {
    std::mt19937 random(84);
    for (std::size_t i = 0; i < entries; ++i) {
        const fs::path sub = folder / ("d" + std::to_string(i / kFilesPerFolder));
        if (i % kFilesPerFolder == 0) fs::create_directories(sub);
        std::ofstream(sub / ("f" + std::to_string(i % kFilesPerFolder) + ".txt"))
            << "entry " << i << " " << random() << " " << std::string(64 + random() % 256, 'a' + static_cast<char>(i % 26)) << "\n";
    }
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct OwnRun {
    double tapSeconds = 0;    // the files standing where the archive's go, read at the tap
    double unzipSeconds = 0;  // from the start of the unzip to its answer
    bool ok = false;
};

// The program's unzip of `archive` into Documents/`folder`, which holds the tree already.
OwnRun ownUnzip(velt::bench::BenchWorld& world, const fs::path& archive, const std::string& folder) {
    OwnRun run;
    auto reader = std::make_shared<platform::zip::ZipArchiveReader>();
    if (auto opened = reader->open(archive); !opened) {
        std::cerr << "open failed: " << opened.error().message << "\n";
        return run;
    }
    const fs::path into = platform::foundation::AppHome::current().documents() / folder;
    const auto listedAt = deviceListingTime();
    auto start = Clock::now();
    std::vector<std::string> files;
    for (const auto& file : reader->plan(into).files) files.push_back(file.relative);
    // The standing folder's files as a listing taken just now shows them: no row of the folder shown
    // names them, so each is seen as it is, unchanged since that listing.
    auto seen = unzip_placement::seenFiles(into, files, std::nullopt, listedAt);
    run.tapSeconds = secondsSince(start);
    bool ended = false;
    start = Clock::now();
    unzip_arrival::spread(reader, folder, archive.filename().string(), std::move(seen), std::make_shared<std::atomic<bool>>(false),
                          [&](const platform::foundation::Status& result, const std::string& told) {
                              ended = true;
                              run.ok = result.ok() && told.empty();
                              if (!result) std::cerr << "unzip failed: " << result.error().message << "\n";
                              if (!told.empty()) std::cerr << "unzip told: " << told << "\n";
                          });
    world.loop().runUntil([&] { return ended; }, platform::foundation::Seconds(3600));
    run.unzipSeconds = secondsSince(start);
    return run;
}

// Whether the two folders hold the same files with the same bytes.
bool sameTree(const fs::path& a, const fs::path& b) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (!entry.is_regular_file()) continue;
        ++count;
        const fs::path other = b / entry.path().lexically_relative(a);
        std::ifstream x(entry.path(), std::ios::binary), y(other, std::ios::binary);
        if (!y || std::string(std::istreambuf_iterator<char>(x), {}) != std::string(std::istreambuf_iterator<char>(y), {})) return false;
    }
    std::size_t otherCount = 0;
    for (const auto& entry : fs::recursive_directory_iterator(b)) otherCount += entry.is_regular_file() ? 1 : 0;
    return count == otherCount;
}

}  // namespace

int main(int argc, char** argv) {
    velt::bench::ChildLauncher launcher;
    std::vector<std::size_t> counts;
    fs::path work;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc) {
            counts.push_back(std::strtoull(argv[++i], nullptr, 10));
        } else if (arg == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else {
            std::cerr << "usage: bench_unzip [--entries N]... [--work DIR]\n";
            return 2;
        }
    }
    if (counts.empty()) counts = {70000, 140000};
    if (work.empty()) work = fs::temp_directory_path() / ("velt-bench-unzip-" + std::to_string(std::random_device()()));
    work = fs::absolute(work);
    fs::remove_all(work);
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    std::getline(loadFile, load);
    std::printf("usable cores %u, load average %s\n", platform::foundation::usableCores(), load.c_str());
    std::printf("%9s %12s %12s %12s %14s %10s %8s\n", "entries", "own tap", "own unzip", "unzip -o", "own us/entry", "-o us/entry", "ratio");

    bool allOk = true;
    for (const std::size_t entries : counts) {
        const fs::path round = work / std::to_string(entries);
        const fs::path corpus = round / "corpus";
        writeTree(corpus, entries);
        const fs::path archive = round / "tree.zip";
        if (launcher.run({"/bin/sh", "-c", "cd '" + corpus.string() + "' && zip -q -r '" + archive.string() + "' ."}).exitCode != 0) {
            std::cerr << "zip failed\n";
            return 1;
        }
        // Both folders hold the tree already, as the first unzip left it.
        velt::bench::BenchWorld world(round / "home");
        const fs::path own = platform::foundation::AppHome::current().documents() / "Standing";
        const fs::path peer = round / "peer";
        for (const fs::path& folder : {own, peer}) {
            if (launcher.run({"unzip", "-q", archive.string(), "-d", folder.string()}).exitCode != 0) return 1;
        }
        const OwnRun ownRun = ownUnzip(world, archive, "Standing");
        const auto peerRun = launcher.run({"unzip", "-o", "-q", archive.string(), "-d", peer.string()});
        const bool same = ownRun.ok && peerRun.exitCode == 0 && sameTree(corpus, own) && sameTree(corpus, peer);
        allOk = allOk && same;
        const double ownTotal = ownRun.tapSeconds + ownRun.unzipSeconds;
        std::printf("%9zu %10.2f s %10.2f s %10.2f s %14.1f %10.1f %7.2fx%s\n", entries, ownRun.tapSeconds, ownRun.unzipSeconds,
                    peerRun.seconds, ownTotal * 1e6 / static_cast<double>(entries), peerRun.seconds * 1e6 / static_cast<double>(entries),
                    ownTotal / peerRun.seconds, same ? "" : "  (FAILED or differs)");
        std::fflush(stdout);
        fs::remove_all(round);
    }
    fs::remove_all(work);
    return allOk ? 0 : 1;
}
