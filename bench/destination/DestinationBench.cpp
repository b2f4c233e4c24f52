// Copies a tree of many small files and one large file between the device and Dropbox through the
// transfer engine the destination screen starts, against the emulator on a loopback port, beside one
// curl process making the same requests over one kept-alive connection. Prints time, rate, peak
// memory and the ratio to curl. Each copy runs in a child process of its own. See README.md.

#include <algorithm>
#include <cstdint>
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
#include "EngineRun.h"
#include "platform/foundation/Json.h"

namespace fs = std::filesystem;
using namespace velt::bench;

namespace {

// Applies to the engine's large-file rows only; the tree rows are judged by time alone.
constexpr double kGoalPeakMiB = 64;

// The defaults give 20 * 50 = 1000 small files, about 9.8 MiB together, and one file of 1 GiB. The
// number of folders and the small size have no switch in parseOptions.
struct Options {
    int folders = 20;
    int filesPerFolder = 50;
    std::uint64_t smallSize = 10 * 1024;
    std::uint64_t largeSize = 1024 * kMiB;
    int runs = 2;
};

// Reads pairs of a switch and a number. Returns nothing for an unknown switch, a switch without a
// number, or a number below 1, and main then prints the usage.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        // strtol gives 0 for text that does not start with a number, so the check below refuses
        // such text together with zero and negative values.
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value <= 0) return std::nullopt;
        if (word == "--runs") {
            options.runs = static_cast<int>(value);
        } else if (word == "--large-mb") {
            options.largeSize = static_cast<std::uint64_t>(value) * kMiB;
        } else if (word == "--files-per-folder") {
            options.filesPerFolder = static_cast<int>(value);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Every file below `a` is in `b` with the same bytes, and `b` has nothing more.
bool sameTree(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a, ec)) {
        if (!entry.is_regular_file()) continue;
        ++count;
        if (!sameContent(entry.path(), b / fs::relative(entry.path(), a))) return false;
    }
    // The loop above only shows that `a` is contained in `b`. Counting `b` finds extra files: 1000
    // files against 1001 is a difference even when all 1000 match.
    std::size_t copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(b, ec))
        if (entry.is_regular_file()) ++copied;
    // An empty or unreadable `a` gives a count of 0 and is refused, since it would otherwise equal
    // an empty `b`.
    return !ec && count == copied && count > 0;
}

// Pads to two digits: 7 gives "folder-07" and 12 gives "folder-12". The source tree and the curl
// scripts both build their paths from these two functions, so a change here reaches both.
std::string folderName(int index) { return (index < 10 ? "folder-0" : "folder-") + std::to_string(index); }
std::string fileName(int index) { return (index < 10 ? "file-0" : "file-") + std::to_string(index) + ".bin"; }

// One line of the table: a copy in one direction by one side, merged over all rounds by record.
struct Row {
    std::string what;
    std::string who;
    ChildMeasure measure;
    bool verified = true;
};

// Holds one benchmark from setup to table. run starts the emulator, writes the sources and then
// measures the tree and the large file; each measured copy ends in record, and printTable reads
// the collected rows. The members filled in by run have to be set before any of the helpers that
// use them.
class Bench {
public:
    // The launcher is kept by reference and has to outlive this object.
    Bench(ChildLauncher& launcher, fs::path root, Options options, std::string self)
        : m_launcher(launcher), m_root(std::move(root)), m_options(options), m_self(std::move(self)) {}

    int run() {
        EmulatorHost host(m_root);
        if (auto started = host.start(m_options.largeSize); !started.ok()) return fail("emulator: " + started.error().message);
        // The host lives on run's stack and serves the child processes while this process waits
        // for them. The pointer is cleared once the last copy is done.
        m_host = &host;
        // The engine child gets the same home, and its device folders are named relative to this
        // one: "" with the name "tree" is the tree that writeTree makes here.
        m_documents = host.home() / "Documents";
        m_work = m_root / "work";
        fs::create_directories(m_work);
        // The context carries only the path of the header file. The file itself is written next,
        // before the first curl script needs it.
        const CurlContext context{host.baseUrl(), m_work / "authorization", host.graphRootId()};
        if (auto written = host.writeAuthorizationHeader(Service::Dropbox, context.authorizationHeader); !written.ok())
            return fail(written.error().message);
        m_context = context;
        if (!writeTree()) return fail("cannot write the source tree");
        std::cout << "emulator at " << host.baseUrl() << "; " << m_options.folders * m_options.filesPerFolder << " files of "
                  << m_options.smallSize / 1024 << " KiB in " << m_options.folders << " folders, and one file of "
                  << m_options.largeSize / kMiB << " MiB; best of " << m_runs() << " runs\n"
                  << std::flush;
        runTree();
        runLarge();
        m_host = nullptr;
        printTable();
        // Judges only whether the copies finished and matched. A goal shown as MISSED does not
        // change the exit code.
        return std::all_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.measure.exitCode == 0 && row.verified; })
                   ? 0
                   : 1;
    }

private:
    int m_runs() const { return m_options.runs; }

    bool writeTree() {
        // The fixed seed starts the generator in the same state on every run of the benchmark, so
        // runs can be compared with each other.
        std::mt19937_64 random(20261214);
        for (int folder = 0; folder < m_options.folders; ++folder) {
            const fs::path dir = m_documents / "tree" / folderName(folder);
            fs::create_directories(dir);
            for (int file = 0; file < m_options.filesPerFolder; ++file)
                if (!writeRandomFile(dir / fileName(file), m_options.smallSize, random)) return false;
        }
        return true;
    }

    // Requests made before timing, by a curl run of their own.
    bool prepare(const std::vector<std::string>& dropboxFolders) {
        CurlScript script(m_context);
        // The answers all go to one file, because only curl's exit code is looked at.
        for (const auto& folder : dropboxFolders)
            script.rpc("files/create_folder_v2", nlohmann::json{{"path", folder}}.dump(), m_work / "prepare.json");
        const fs::path config = m_work / "prepare.curl";
        return script.write(config) && m_launcher.run({"curl", "-K", config.string()}).exitCode == 0;
    }

    // Starts this same program again with the words from engineArguments; main sees the flag and
    // runs the engine instead of the benchmark. Time and peak memory are therefore the engine's
    // own, without the emulator's share.
    ChildMeasure runEngine(bool upload, bool isFolder, const std::string& deviceFolder, const std::string& dropboxFolder,
                           const std::string& name) {
        std::vector<std::string> command{m_self};
        // The braces fill EngineJob by position, so the order here has to follow the order of its
        // fields.
        const auto words = engineArguments({upload, isFolder, m_host->home(), m_host->baseUrl(), deviceFolder, dropboxFolder, name});
        command.insert(command.end(), words.begin(), words.end());
        return m_launcher.run(command);
    }

    // The config file is written before the child starts and stays out of the measured time. A
    // later round with the same label overwrites it.
    ChildMeasure runCurl(const CurlScript& script, const std::string& label) {
        const fs::path config = m_work / (label + ".curl");
        if (!script.write(config)) return {};
        return m_launcher.run({"curl", "-K", config.string()});
    }

    // The same requests as the engine makes: each folder made, then its files stored; and down, each
    // folder listed, then its files fetched.
    CurlScript treeUpload(const std::string& into) {
        // With the defaults this makes 1 + 20 * (1 + 50) = 1021 requests, all in one curl process.
        CurlScript script(m_context);
        const std::string top = into + "/tree";
        const fs::path answer = m_work / "answer.json";
        script.rpc("files/create_folder_v2", nlohmann::json{{"path", top}, {"autorename", false}}.dump(), answer);
        for (int folder = 0; folder < m_options.folders; ++folder) {
            const std::string remote = top + "/" + folderName(folder);
            // Made ahead of its files, since curl works through the requests in the order they
            // were added.
            script.rpc("files/create_folder_v2", nlohmann::json{{"path", remote}, {"autorename", false}}.dump(), answer);
            for (int file = 0; file < m_options.filesPerFolder; ++file)
                script.upload(m_documents / "tree" / folderName(folder) / fileName(file), remote + "/" + fileName(file), answer);
        }
        return script;
    }

    CurlScript treeDownload(const std::string& from, const fs::path& into) {
        CurlScript script(m_context);
        const fs::path answer = m_work / "answer.json";
        // The listings are fetched for their cost only. The script is complete before curl starts,
        // so the file names come from folderName and fileName and not from the answers.
        const auto list = [&](const std::string& path) {
            script.rpc("files/list_folder", nlohmann::json{{"path", path}, {"recursive", false}}.dump(), answer);
        };
        list(from + "/tree");
        for (int folder = 0; folder < m_options.folders; ++folder) {
            const std::string remote = from + "/tree/" + folderName(folder);
            list(remote);
            // curl does not create missing folders for its output option, so they are made while
            // the script is built, outside the measured time.
            fs::create_directories(into / "tree" / folderName(folder));
            for (int file = 0; file < m_options.filesPerFolder; ++file)
                script.download(remote + "/" + fileName(file), into / "tree" / folderName(folder) / fileName(file));
        }
        return script;
    }

    // Each run lets the other side go first, so that neither always meets the caches as the other
    // left them.
    void runTree() {
        // Each side gets a folder of its own per round, so no upload meets files of an earlier
        // one. Two runs give /engine-0, /curl-0, /engine-1 and /curl-1.
        std::vector<std::string> folders;
        for (int round = 0; round < m_runs(); ++round) {
            folders.push_back("/engine-" + std::to_string(round));
            folders.push_back("/curl-" + std::to_string(round));
        }
        if (!prepare(folders)) {
            std::cerr << "cannot make the destination folders\n";
            return;
        }
        const std::string up = "tree device -> Dropbox";
        for (int round = 0; round < m_runs(); ++round) {
            const std::string n = std::to_string(round);
            // Round 0 yields true, false: the engine and then curl. Round 1 yields false, true:
            // curl and then the engine.
            for (const bool engineTurn : {round % 2 == 0, round % 2 != 0}) {
                if (engineTurn) {
                    // The engine takes the Dropbox folder without a leading slash, while the curl
                    // paths carry one.
                    record(up, "engine", runEngine(true, true, "", "engine-" + n, "tree"));
                } else {
                    record(up, "curl", runCurl(treeUpload("/curl-" + n), "tree-up"));
                }
            }
        }
        const std::string down = "tree Dropbox -> device";
        for (int round = 0; round < m_runs(); ++round) {
            const std::string n = std::to_string(round);
            for (const bool engineTurn : {round % 2 == 0, round % 2 != 0}) {
                if (engineTurn) {
                    // Down from what the engine sent up, so that the round trip checks both directions.
                    const fs::path into = m_documents / ("engine-down-" + n);
                    fs::create_directories(into);
                    // Every round fetches what round 0 stored, so "engine-0" has to stay on the
                    // emulator until the last download. The copy is compared with the original
                    // tree, not with the upload.
                    const auto measure = runEngine(false, true, "engine-down-" + n, "engine-0", "tree");
                    record(down, "engine", measure, sameTree(m_documents / "tree", into / "tree"));
                    fs::remove_all(into);
                } else {
                    const fs::path into = m_work / ("curl-down-" + n);
                    // treeDownload also creates the folders below `into`, which is why this branch
                    // does not make them itself.
                    const auto measure = runCurl(treeDownload("/curl-0", into), "tree-down");
                    record(down, "curl", measure, sameTree(m_documents / "tree", into / "tree"));
                    fs::remove_all(into);
                }
            }
        }
    }

    void runLarge() {
        // Placed in Documents because the engine looks for its source there; curl reads the same
        // file by its full path.
        const fs::path source = m_documents / "large.bin";
        std::mt19937_64 random(20261215);
        if (!writeRandomFile(source, m_options.largeSize, random)) {
            std::cerr << "cannot write the large file\n";
            return;
        }
        if (!prepare({"/engine-large", "/curl-large"})) {
            std::cerr << "cannot make the destination folders\n";
            return;
        }
        const std::string up = "large device -> Dropbox";
        for (int round = 0; round < m_runs(); ++round) {
            for (const bool engineTurn : {round % 2 == 0, round % 2 != 0}) {
                if (engineTurn) {
                    record(up, "engine", runEngine(true, false, "", "engine-large", "large.bin"));
                } else {
                    CurlScript script(m_context);
                    // Every round sends to the same path. The upload asks for a new name on a
                    // clash, so a later round is not refused.
                    script.upload(source, "/curl-large/large.bin", m_work / "answer.json");
                    record(up, "curl", runCurl(script, "large-up"));
                }
            }
        }
        const std::string down = "large Dropbox -> device";
        for (int round = 0; round < m_runs(); ++round) {
            for (const bool engineTurn : {round % 2 == 0, round % 2 != 0}) {
                if (engineTurn) {
                    // Needed in each engine round only if the folder is missing;
                    // create_directories accepts one that already exists.
                    fs::create_directories(m_documents / "large-down");
                    const fs::path copy = m_documents / "large-down" / "large.bin";
                    const auto measure = runEngine(false, false, "large-down", "engine-large", "large.bin");
                    record(down, "engine", measure, sameContent(source, copy));
                    // Removed after the check, so that the next round finds the name free and
                    // writes a whole new file.
                    fs::remove(copy);
                } else {
                    const fs::path copy = m_work / "large-down.bin";
                    CurlScript script(m_context);
                    script.download("/curl-large/large.bin", copy);
                    // Measured first: the check must see the file curl wrote.
                    const auto measure = runCurl(script, "large-down");
                    record(down, "curl", measure, sameContent(source, copy));
                    fs::remove(copy);
                }
            }
        }
        fs::remove(source);
    }

    // Prints the single round at once and then merges it into the row for this copy and side. The
    // first round creates the row.
    void record(const std::string& what, const std::string& who, ChildMeasure measure, bool verified = true) {
        std::cout << "  " << what << " by " << who << ": " << (measure.exitCode == 0 ? "done" : "FAILED")
                  << (verified ? "" : " (content differs)") << ", " << measure.seconds << " s\n"
                  << std::flush;
        Row* row = find(what, who);
        if (!row) {
            m_rows.push_back({what, who, measure, verified});
            return;
        }
        // One differing round marks the row for good, even when the measure kept comes from
        // another round.
        row->verified = row->verified && verified;
        keepBest(row->measure, measure);
    }

    // The pointer leads into m_rows and holds only until the next push_back. Returns null when
    // that side has no row yet.
    Row* find(const std::string& what, const std::string& who) {
        for (Row& row : m_rows)
            if (row.what == what && row.who == who) return &row;
        return nullptr;
    }

    void printTable() {
        // The cast comes first, so the product and the division are done in floating point: 10240
        // * 20 * 50 bytes come to about 9.77 MiB.
        const double treeMiB = static_cast<double>(m_options.smallSize) * m_options.folders * m_options.filesPerFolder / kMiB;
        // The goals in this heading are plain text; kGoalPeakMiB and the two ratios tested below
        // have to be changed together with it.
        std::printf("\n%-24s %-7s %9s %9s %9s %9s  %s\n", "copy", "by", "seconds", "MiB/s", "peak MiB", "vs curl",
                    "goal (tree >=1x curl; large >=0.9x curl, <64 MiB)");
        for (const Row& row : m_rows) {
            const bool ok = row.measure.exitCode == 0 && row.verified;
            // True only when the text starts with "large", which ties this to the labels runLarge
            // passes to record.
            const bool large = row.what.rfind("large", 0) == 0;
            const double mib = large ? static_cast<double>(m_options.largeSize) / kMiB : treeMiB;
            std::printf("%-24s %-7s %9.2f %9.1f %9.1f ", row.what.c_str(), row.who.c_str(), row.measure.seconds,
                        ok && row.measure.seconds > 0 ? mib / row.measure.seconds : 0.0, row.measure.peakMiB);
            const Row* curl = find(row.what, "curl");
            // A ratio needs an engine row and a good result on both sides. Curl's own rows leave
            // the column empty, and so does an engine row whose curl partner is missing or failed.
            if (row.who != "engine" || !ok || !curl || curl->measure.exitCode != 0 || row.measure.seconds <= 0) {
                std::printf("%9s  %s\n", "", ok ? "" : "FAILED");
                continue;
            }
            // Above 1 means the engine was faster. With curl at 9.5 s and the engine at 10 s the
            // ratio is 0.95, which meets the large-file goal if memory also stays below its limit,
            // but misses the tree goal.
            const double ratio = curl->measure.seconds / row.measure.seconds;
            const bool met = ratio >= (large ? 0.9 : 1.0) && (!large || row.measure.peakMiB < kGoalPeakMiB);
            std::printf("%8.2fx  %s\n", ratio, met ? "met" : "MISSED");
        }
    }

    // For failures during setup, before any copy has been measured; the result becomes run's exit
    // code.
    int fail(const std::string& message) const {
        std::cerr << "bench_destination: " << message << "\n";
        return 1;
    }

    ChildLauncher& m_launcher;
    fs::path m_root;
    Options m_options;
    std::string m_self;
    EmulatorHost* m_host = nullptr;
    CurlContext m_context;
    fs::path m_documents;
    fs::path m_work;
    std::vector<Row> m_rows;
};

}  // namespace

int main(int argc, char** argv) {
    // The child's way in, tested before the options because parseOptions would refuse the flag.
    // The words are passed on with the flag still in front, as parseEngineArguments expects; 2
    // reports words it cannot read.
    if (argc > 1 && std::string(argv[1]) == "--engine") {
        const auto job = parseEngineArguments(std::vector<std::string>(argv + 1, argv + argc));
        return job ? runEngine(*job) : 2;
    }
    ChildLauncher launcher;
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: bench_destination [--large-mb N] [--runs N] [--files-per-folder N]\n"
                     "  (1024 MiB, 2 runs and 50 files in each of 20 folders unless given)\n";
        return 2;
    }
    // place.self is the program that runEngine starts again, and place.root is the folder that
    // holds the emulator's data and the work files.
    return runInBenchPlace("destination", [&](const BenchPlace& place) {
        return Bench(launcher, place.root, *options, place.self.string()).run();
    });
}
