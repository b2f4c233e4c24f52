// Syncs a pair of a device folder and a Dropbox folder holding many small files: the first run, which
// sends every file up, beside one curl process making the same uploads over one kept-alive connection,
// and a second run with nothing changed, which only lists. Each sync runs in a child process of its
// own against the emulator on a loopback port and prints the requests it made. See README.md.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "ChildProcess.h"
#include "CurlScript.h"
#include "EmulatorHost.h"
#include "SyncRun.h"
#include "platform/foundation/Json.h"

namespace fs = std::filesystem;
using namespace velt::bench;

namespace {

constexpr double kGoalUnchangedSeconds = 0.5;

struct Options {
    int folders = 100;
    int filesPerFolder = 100;
    std::uint64_t fileSize = 1024;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value <= 0) return std::nullopt;
        if (word == "--folders") options.folders = static_cast<int>(value);
        else if (word == "--files-per-folder") options.filesPerFolder = static_cast<int>(value);
        else if (word == "--file-bytes") options.fileSize = static_cast<std::uint64_t>(value);
        else return std::nullopt;
    }
    return options;
}

std::string folderName(int index) { return (index < 10 ? "folder-0" : "folder-") + std::to_string(index); }
std::string fileName(int index) { return (index < 10 ? "file-0" : "file-") + std::to_string(index) + ".bin"; }

class Bench {
public:
    Bench(ChildLauncher& launcher, fs::path root, Options options, std::string self)
        : m_launcher(launcher), m_root(std::move(root)), m_options(options), m_self(std::move(self)) {}

    int run() {
        EmulatorHost host(m_root);
        if (auto started = host.start(150 * kMiB); !started.ok()) return fail("emulator: " + started.error().message);
        const fs::path documents = host.home() / "Documents";
        const fs::path work = m_root / "work";
        fs::create_directories(work);
        const CurlContext context{host.baseUrl(), work / "authorization", host.graphRootId()};
        if (auto written = host.writeAuthorizationHeader(Service::Dropbox, context.authorizationHeader); !written.ok())
            return fail(written.error().message);
        if (!writeTree(documents / "Pair")) return fail("cannot write the device folder");

        CurlScript prepare(context);
        for (const char* folder : {"/Pair", "/curl"})
            prepare.rpc("files/create_folder_v2", nlohmann::json{{"path", folder}}.dump(), work / "answer.json");
        if (writeAndRun(prepare, work / "prepare.curl").exitCode != 0) return fail("cannot make the Dropbox folders");

        const int files = m_options.folders * m_options.filesPerFolder;
        std::cout << "emulator at " << host.baseUrl() << "; a pair of " << files << " files of " << m_options.fileSize
                  << " bytes in " << m_options.folders << " folders\n  first run\n" << std::flush;
        const ChildMeasure first = m_launcher.run(command(host));
        std::cout << "  curl, the same folders made and files stored\n" << std::flush;
        const ChildMeasure curl = writeAndRun(uploads(context, documents / "Pair", work / "answer.json"), work / "up.curl");
        std::cout << "  run with nothing changed\n" << std::flush;
        const fs::path status = host.home() / "Library" / "DropboxSyncStatus.json";
        std::error_code ignored;
        const auto statusBefore = fs::last_write_time(status, ignored);
        const ChildMeasure unchanged = m_launcher.run(command(host));
        const bool statusRewritten = fs::last_write_time(status, ignored) != statusBefore;

        std::printf("\n%-34s %9s %9s %9s\n", "", "seconds", "CPU s", "peak MiB");
        row("first run, device -> Dropbox", first, curl.exitCode == 0 && first.seconds > 0
                                                     ? std::to_string(curl.seconds / first.seconds).substr(0, 4) + "x curl"
                                                     : "");
        row("curl, same uploads", curl, "");
        row("run with nothing changed", unchanged,
            std::string(unchanged.seconds < kGoalUnchangedSeconds ? "under 0.5 s: met" : "MISSED") +
                (statusRewritten ? "; status file rewritten" : "; status file untouched"));
        return first.exitCode == 0 && curl.exitCode == 0 && unchanged.exitCode == 0 ? 0 : 1;
    }

private:
    bool writeTree(const fs::path& top) {
        std::mt19937_64 random(20261215);
        for (int folder = 0; folder < m_options.folders; ++folder) {
            const fs::path dir = top / folderName(folder);
            fs::create_directories(dir);
            for (int file = 0; file < m_options.filesPerFolder; ++file)
                if (!writeRandomFile(dir / fileName(file), m_options.fileSize, random)) return false;
        }
        return true;
    }

    CurlScript uploads(const CurlContext& context, const fs::path& tree, const fs::path& answer) {
        CurlScript script(context);
        for (int folder = 0; folder < m_options.folders; ++folder) {
            const std::string remote = "/curl/" + folderName(folder);
            script.rpc("files/create_folder_v2", nlohmann::json{{"path", remote}, {"autorename", false}}.dump(), answer);
            for (int file = 0; file < m_options.filesPerFolder; ++file)
                script.upload(tree / folderName(folder) / fileName(file), remote + "/" + fileName(file), answer);
        }
        return script;
    }

    ChildMeasure writeAndRun(const CurlScript& script, const fs::path& config) {
        if (!script.write(config)) return {};
        return m_launcher.run({"curl", "-K", config.string()});
    }

    std::vector<std::string> command(const EmulatorHost& host) const {
        std::vector<std::string> words{m_self};
        const auto arguments = syncArguments({host.home(), host.baseUrl(), "Pair"});
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    static void row(const char* what, const ChildMeasure& measure, const std::string& note) {
        std::printf("%-34s %9.2f %9.2f %9.1f  %s%s\n", what, measure.seconds, measure.cpuSeconds, measure.peakMiB,
                    measure.exitCode == 0 ? "" : "FAILED ", note.c_str());
    }

    int fail(const std::string& message) const {
        std::cerr << "bench_sync: " << message << "\n";
        return 1;
    }

    ChildLauncher& m_launcher;
    fs::path m_root;
    Options m_options;
    std::string m_self;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--sync") {
        const auto job = parseSyncArguments(std::vector<std::string>(argv + 1, argv + argc));
        return job ? runSync(*job) : 2;
    }
    ChildLauncher launcher;
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: bench_sync [--folders N] [--files-per-folder N] [--file-bytes N]\n"
                     "  (100 folders of 100 files of 1024 bytes unless given)\n";
        return 2;
    }
    return runInBenchPlace("sync", [&](const BenchPlace& place) {
        return Bench(launcher, place.root, *options, place.self.string()).run();
    });
}
