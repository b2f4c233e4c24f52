// Syncs a pair of a device folder and a Dropbox folder holding many small files: the first run, which
// sends every file up, beside one curl process making the same uploads over one kept-alive connection,
// and a second run with nothing changed, which only lists. Each sync runs in a child process of its
// own against the emulator on a loopback port and prints the requests it made. See README.md.

#include <algorithm>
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

// Used only for the note beside each unchanged run; missing it leaves the exit code alone. The
// printed note spells out 0.25 s by hand, so a new value here has to be repeated there.
constexpr double kGoalUnchangedSeconds = 0.25;
// A far service: each request's answer leaves this long after it arrived.
constexpr double kLatencySeconds = 0.030;
// The first sync under that latency: 1,000 files in 10 folders.
constexpr int kLatencyFolders = 10;
// With ten folders this makes 1,000 files, whatever --folders and --files-per-folder say; only the
// file size is taken from the options.
constexpr int kLatencyFilesPerFolder = 100;
// What the first run must reach under the latency, against curl with as many uploads in flight as
// the engine allows and against one curl connection.
constexpr int kCurlInFlight = 8;
// Both goals are factors on the sync's own time: curl's seconds must be at least the goal times
// the seconds of the first run. The printed notes repeat the two numbers as text and have to
// follow a change here.
constexpr double kGoalAgainstCurlInFlight = 1.0;
constexpr double kGoalAgainstOneConnection = 6.0;

// The defaults give 100 x 100 = 10,000 files of 1 KiB each, about 10 MB of content.
struct Options {
    int folders = 100;
    int filesPerFolder = 100;
    std::uint64_t fileSize = 1024;
    // The pair's two runs alone: a tree too large for curl's same uploads to be worth their time.
    bool withoutCurl = false;
    // The run with nothing changed, this many times one after the other: its time moves with the load.
    int unchangedRuns = 1;
};

// Every option but --without-curl takes a positive number as its next word. A missing number, one
// of zero or less, or an unknown name gives no options at all, and main then prints the usage
// text.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--without-curl") {
            options.withoutCurl = true;
            continue;
        }
        // Has to come before the `++i` below, which would otherwise step past the last argument.
        if (i + 1 >= argc) return std::nullopt;
        // Text that doesn't begin with a number reads as 0, so the check for positive values
        // refuses it too.
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value <= 0) return std::nullopt;
        if (word == "--folders") options.folders = static_cast<int>(value);
        else if (word == "--files-per-folder") options.filesPerFolder = static_cast<int>(value);
        else if (word == "--file-bytes") options.fileSize = static_cast<std::uint64_t>(value);
        else if (word == "--unchanged-runs") options.unchangedRuns = static_cast<int>(value);
        else return std::nullopt;
    }
    return options;
}

// Pads to two digits, so 7 gives folder-07 and 42 gives folder-42, while 100 simply grows to
// folder-100. The tree on disk and curl's uploads both build their paths with these two functions,
// so the names must keep agreeing.
std::string folderName(int index) { return (index < 10 ? "folder-0" : "folder-") + std::to_string(index); }
std::string fileName(int index) { return (index < 10 ? "file-0" : "file-") + std::to_string(index) + ".bin"; }

// A tree of `folders` folders of `filesPerFolder` files each.
struct TreeShape {
    int folders = 0;
    int filesPerFolder = 0;
};

std::string ratio(const ChildMeasure& measure, const ChildMeasure& against) {
    if (measure.exitCode != 0 || against.exitCode != 0 || measure.seconds <= 0) return "";
    return std::to_string(against.seconds / measure.seconds).substr(0, 4) + "x";
}

// The sum of runs made one after the other.
ChildMeasure inSequence(const ChildMeasure& first, const ChildMeasure& second) {
    // The two runs never overlap, so their times add up while the peak is the larger one: peaks of
    // 10 and 12 MiB give 12, not 22. The first failure decides the exit code.
    return {first.seconds + second.seconds, std::max(first.peakMiB, second.peakMiB), first.cpuSeconds + second.cpuSeconds,
            first.exitCode != 0 ? first.exitCode : second.exitCode};
}

// Runs the measurements and prints their tables. The launcher is held by reference and must
// outlive this object; each part makes its own emulator host, which lives until that part returns.
class Bench {
public:
    Bench(ChildLauncher& launcher, fs::path root, Options options, std::string self)
        : m_launcher(launcher), m_root(std::move(root)), m_options(options), m_self(std::move(self)) {}

    // The run under latency still takes place after a failed loopback run, so its table can be
    // printed as well; the loopback failure is the one returned. Without curl it is left out,
    // since its goals are all set against curl.
    int run() {
        const int loopback = runOnLoopback();
        if (m_options.withoutCurl) return loopback;
        const int far = runAtLatency();
        return loopback != 0 ? loopback : far;
    }

private:
    int runOnLoopback() {
        EmulatorHost host(m_root);
        const fs::path documents = host.home() / "Documents";
        const fs::path work = m_root / "work";
        const auto started = start(host, work);
        // No message here: start() has already said on standard error what went wrong.
        if (!started) return 1;
        const CurlContext& context = *started;
        const TreeShape shape{m_options.folders, m_options.filesPerFolder};
        if (!writeTree(documents / "Pair", shape)) return fail("cannot write the device folder");
        // Both top folders are made before the first measured run, so neither the sync's time nor
        // curl's includes them.
        if (!makeDropboxFolders(context, work, {"/Pair", "/curl"})) return fail("cannot make the Dropbox folders");
        std::cout << "device folder written\n" << std::flush;

        const int files = m_options.folders * m_options.filesPerFolder;
        std::cout << "emulator at " << host.baseUrl() << "; a pair of " << files << " files of " << m_options.fileSize
                  << " bytes in " << m_options.folders << " folders\n  first run\n" << std::flush;
        const ChildMeasure first = m_launcher.run(command(host));
        // Stays as constructed when curl is left out; the table then has no row for it and the
        // exit code doesn't look at it.
        ChildMeasure curl;
        if (!m_options.withoutCurl) {
            std::cout << "  curl, the same folders made and files stored\n" << std::flush;
            curl = writeAndRun(uploads(context, documents / "Pair", "/curl", shape, work / "answer.json"), work / "up.curl");
        }
        const fs::path status = host.home() / "Library" / "DropboxSyncStatus.json";
        // One entry for each unchanged run, at the same index as its flag in statusRewritten; the
        // table reads the two side by side.
        std::vector<ChildMeasure> unchanged;
        std::vector<bool> statusRewritten;
        for (int run = 0; run < m_options.unchangedRuns; ++run) {
            std::cout << "  run with nothing changed\n" << std::flush;
            std::error_code ignored;
            // Taken anew before each run, and so after the first sync, whose own write of the
            // status file doesn't count. The error code keeps a missing file from throwing: the
            // time is then a fixed minimum value, so a file missing both before and after compares
            // equal and is reported as untouched.
            const auto statusBefore = fs::last_write_time(status, ignored);
            unchanged.push_back(m_launcher.run(command(host)));
            statusRewritten.push_back(fs::last_write_time(status, ignored) != statusBefore);
        }

        std::printf("\n%-40s %9s %9s %9s\n", "", "seconds", "CPU s", "peak MiB");
        const std::string againstCurl = ratio(first, curl);
        row("first run, device -> Dropbox", first, againstCurl.empty() ? "" : againstCurl + " curl");
        if (!m_options.withoutCurl) row("curl, same uploads", curl, "");
        bool unchangedSucceeded = true;
        for (std::size_t run = 0; run < unchanged.size(); ++run) {
            row("run with nothing changed", unchanged[run],
                std::string(unchanged[run].seconds < kGoalUnchangedSeconds ? "under 0.25 s: met" : "MISSED") +
                    (statusRewritten[run] ? "; status file rewritten" : "; status file untouched"));
            unchangedSucceeded = unchangedSucceeded && unchanged[run].exitCode == 0;
        }
        // Only failed runs make the result 1. A missed time goal shows in the table and nowhere
        // else.
        return first.exitCode == 0 && (m_options.withoutCurl || curl.exitCode == 0) && unchangedSucceeded ? 0 : 1;
    }

    // The first sync of a small pair against an emulator whose every answer takes kLatencySeconds, beside
    // curl making the same requests with uploads side by side and over one connection.
    int runAtLatency() {
        // A root below the first one, so that the scripts and answers written here don't replace
        // those of the loopback run.
        const fs::path root = m_root / "latency";
        EmulatorHost host(root);
        const fs::path documents = host.home() / "Documents";
        const fs::path work = root / "work";
        const auto started = start(host, work);
        if (!started) return 1;
        const CurlContext& context = *started;
        const TreeShape shape{kLatencyFolders, kLatencyFilesPerFolder};
        if (!writeTree(documents / "Pair", shape)) return fail("cannot write the device folder");
        // The sync and each of the two curl runs get a top folder of their own, so each stores the
        // full tree into an empty place.
        if (!makeDropboxFolders(context, work, {"/Pair", "/curl-side-by-side", "/curl-one-connection"}))
            return fail("cannot make the Dropbox folders");
        // Set only now, so that the preparation above isn't slowed, and before the first measured
        // run, so that all three run under the same delay.
        host.setLatency(kLatencySeconds);

        std::cout << "\nat " << kLatencySeconds * 1000 << " ms a request: a pair of "
                  << shape.folders * shape.filesPerFolder << " files of " << m_options.fileSize << " bytes in "
                  << shape.folders << " folders\n  first run\n" << std::flush;
        const ChildMeasure first = m_launcher.run(command(host));
        std::cout << "  curl, " << kCurlInFlight << " in flight: the folders, then the files\n" << std::flush;
        const ChildMeasure sideBySide = sideBySideUploads(context, documents / "Pair", shape, work);
        std::cout << "  curl, one connection\n" << std::flush;
        const ChildMeasure oneConnection = writeAndRun(
            uploads(context, documents / "Pair", "/curl-one-connection", shape, work / "answer.json"), work / "one.curl");

        const std::string againstSideBySide = ratio(first, sideBySide);
        const std::string againstOne = ratio(first, oneConnection);
        // Compares the measured seconds, not the shortened ratio in the table. If the first run
        // took 2 s, the goal of 6.0 is met once curl took 12 s or more. A failure on either side
        // never counts as met.
        const auto met = [&first](const ChildMeasure& curl, double goal) {
            return first.exitCode == 0 && curl.exitCode == 0 && curl.seconds >= goal * first.seconds;
        };
        std::printf("\n%-40s %9s %9s %9s\n", "", "seconds", "CPU s", "peak MiB");
        // If any of the three runs failed, a ratio is empty and the whole note is dropped; the
        // failed run's own row still says FAILED.
        row("at 30 ms a request: first run", first,
            againstSideBySide.empty() || againstOne.empty()
                ? ""
                : againstSideBySide + " curl " + std::to_string(kCurlInFlight) + " in flight (goal 1.0x: " +
                      (met(sideBySide, kGoalAgainstCurlInFlight) ? "met" : "MISSED") + "), " + againstOne +
                      " one connection (goal 6x: " + (met(oneConnection, kGoalAgainstOneConnection) ? "met" : "MISSED") +
                      ")");
        // The labels carry the latency and the number in flight as plain text, so they must be
        // changed along with kLatencySeconds and kCurlInFlight.
        row("at 30 ms a request: curl, 8 in flight", sideBySide, "");
        row("at 30 ms a request: curl, one connection", oneConnection, "");
        return first.exitCode == 0 && sideBySide.exitCode == 0 && oneConnection.exitCode == 0 ? 0 : 1;
    }

    // Starts the emulator and writes curl's header file below `work`; none when either failed, said on
    // standard error.
    std::optional<CurlContext> start(EmulatorHost& host, const fs::path& work) const {
        if (auto started = host.start(150 * kMiB); !started.ok()) {
            fail("emulator: " + started.error().message);
            return std::nullopt;
        }
        // The directory must be there before the header file is written into it.
        fs::create_directories(work);
        CurlContext context{host.baseUrl(), work / "authorization", host.graphRootId()};
        if (auto written = host.writeAuthorizationHeader(Service::Dropbox, context.authorizationHeader); !written.ok()) {
            fail(written.error().message);
            return std::nullopt;
        }
        return context;
    }

    bool writeTree(const fs::path& top, TreeShape shape) {
        // The seed is fixed and the generator is made anew in each call, then carried on from file
        // to file, so every tree starts from the same sequence without restarting it for each
        // file.
        std::mt19937_64 random(20261215);
        for (int folder = 0; folder < shape.folders; ++folder) {
            const fs::path dir = top / folderName(folder);
            // Also makes `top` when it is missing. A failure here throws, whereas a file that
            // can't be written is reported by returning false.
            fs::create_directories(dir);
            for (int file = 0; file < shape.filesPerFolder; ++file)
                if (!writeRandomFile(dir / fileName(file), m_options.fileSize, random)) return false;
        }
        return true;
    }

    bool makeDropboxFolders(const CurlContext& context, const fs::path& work, const std::vector<std::string>& folders) {
        CurlScript prepare(context);
        for (const auto& folder : folders)
            prepare.rpc("files/create_folder_v2", nlohmann::json{{"path", folder}}.dump(), work / "answer.json");
        // Only the exit code matters here; the time taken is dropped. The requests run one after
        // the other, so they can share one answer file.
        return writeAndRun(prepare, work / "prepare.curl").exitCode == 0;
    }

    // With autorename off, a name already taken is a conflict. Otherwise the folder could be made
    // under another name, while the uploads that follow still use the expected path.
    static void addFolder(CurlScript& script, const std::string& top, int folder, const fs::path& answer) {
        script.rpc("files/create_folder_v2",
                   nlohmann::json{{"path", top + "/" + folderName(folder)}, {"autorename", false}}.dump(), answer);
    }

    // Keeps the same relative path on both sides: file 12 of folder 3 goes from
    // folder-03/file-12.bin under `tree` to folder-03/file-12.bin under `top`.
    void addFiles(CurlScript& script, const fs::path& tree, const std::string& top, int folder, TreeShape shape,
                  const fs::path& answer) {
        for (int file = 0; file < shape.filesPerFolder; ++file)
            script.upload(tree / folderName(folder) / fileName(file), top + "/" + folderName(folder) + "/" + fileName(file),
                          answer);
    }

    // Each folder made, then its files stored, one request after the other.
    CurlScript uploads(const CurlContext& context, const fs::path& tree, const std::string& top, TreeShape shape,
                       const fs::path& answer) {
        // With the default shape this comes to 100 folder requests and 10,000 uploads, 10,100 in
        // one script. As they run in sequence, one answer file serves them all.
        CurlScript script(context);
        for (int folder = 0; folder < shape.folders; ++folder) {
            addFolder(script, top, folder, answer);
            addFiles(script, tree, top, folder, shape, answer);
        }
        return script;
    }

    // Every folder made, then every file stored, kCurlInFlight requests in flight in each step: curl
    // cannot order one request after another inside one parallel run. Each request's answer goes to a
    // file of its own, so that none is written by two at once.
    ChildMeasure sideBySideUploads(const CurlContext& context, const fs::path& tree, TreeShape shape, const fs::path& work) {
        // Must be the same name that runAtLatency() had made beforehand.
        const std::string top = "/curl-side-by-side";
        CurlScript folders(context);
        for (int folder = 0; folder < shape.folders; ++folder)
            addFolder(folders, top, folder, work / ("folder-answer-" + std::to_string(folder)));
        CurlScript files(context);
        const fs::path answers = work / "answers";
        fs::create_directories(answers);
        for (int folder = 0; folder < shape.folders; ++folder)
            for (int file = 0; file < shape.filesPerFolder; ++file) {
                const std::string name = folderName(folder) + "/" + fileName(file);
                // The answer's name joins folder and file with a dash instead of a slash, as in
                // folder-03-file-12.bin, so all answers lie in one directory and still have
                // distinct names.
                files.upload(tree / name, top + "/" + name, answers / (folderName(folder) + "-" + fileName(file)));
            }
        const std::vector<std::string> parallel{"--silent", "--show-error", "--parallel", "--parallel-max", std::to_string(kCurlInFlight)};
        const ChildMeasure made = writeAndRun(folders, work / "folders.curl", parallel);
        // Without the folders the uploads would measure something else, so a failed first step is
        // returned as the result and the second is not started.
        if (made.exitCode != 0) return made;
        return inSequence(made, writeAndRun(files, work / "files.curl", parallel));
    }

    // A script that can't be written gives a default measure and curl is not started. Otherwise
    // curl reads its requests from `config`, with the extra options placed before it.
    ChildMeasure writeAndRun(const CurlScript& script, const fs::path& config, const std::vector<std::string>& options = {}) {
        if (!script.write(config)) return {};
        // This local hides the member function command() for the rest of the body.
        std::vector<std::string> command{"curl"};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {"-K", config.string()});
        return m_launcher.run(command);
    }

    // The child is this same program: the arguments after its path lead main() into its --sync
    // branch. The pair's name has to match the Pair folder written under Documents and the /Pair
    // folder made in Dropbox.
    std::vector<std::string> command(const EmulatorHost& host) const {
        std::vector<std::string> words{m_self};
        const auto arguments = syncArguments({host.home(), host.baseUrl(), "Pair"});
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    // The column widths match those of the header lines printed before each table. A failed run
    // keeps its figures, with FAILED put in front of the note.
    static void row(const char* what, const ChildMeasure& measure, const std::string& note) {
        std::printf("%-40s %9.2f %9.2f %9.1f  %s%s\n", what, measure.seconds, measure.cpuSeconds, measure.peakMiB,
                    measure.exitCode == 0 ? "" : "FAILED ", note.c_str());
    }

    // Returns 1 so that a caller can report and leave with one statement; start() uses it for the
    // message alone.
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
    // Checked before anything else, because a child started for one sync must not go on to run the
    // benchmark itself. The words passed on begin with --sync; if they can't be read, the exit
    // code is 2, as for wrong usage.
    if (argc > 1 && std::string(argv[1]) == "--sync") {
        const auto job = parseSyncArguments(std::vector<std::string>(argv + 1, argv + argc));
        return job ? runSync(*job) : 2;
    }
    // Lives in main() because Bench keeps a reference to it for the whole of its run.
    ChildLauncher launcher;
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: bench_sync [--folders N] [--files-per-folder N] [--file-bytes N] [--without-curl]\n"
                     "                  [--unchanged-runs N]\n"
                     "  (100 folders of 100 files of 1024 bytes unless given)\n";
        return 2;
    }
    return runInBenchPlace("sync", [&](const BenchPlace& place) {
        return Bench(launcher, place.root, *options, place.self.string()).run();
    });
}
