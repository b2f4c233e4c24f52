// Moves one large file down and up through each cloud client against the emulator on a loopback
// port, beside the curl tool making the same requests, and prints throughput, peak memory and the
// ratio to curl. Each transfer runs in a child process of its own, so that its peak memory is its
// own. See README.md.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "ChildProcess.h"
#include "ClientTransfer.h"
#include "CurlCommands.h"
#include "EmulatorHost.h"
#include "platform/foundation/Json.h"
#include "platform/net/ContentDigest.h"

namespace fs = std::filesystem;
using namespace velt::bench;

namespace {

// Least share of curl's rate that a client must reach: against curl at 500 MiB/s, 400 MiB/s just
// meets it.
constexpr double kGoalRatio = 0.8;
// Upper bound for a client's peak memory; a peak of exactly 64 MiB misses the goal.
constexpr double kGoalPeakMiB = 64;
// A Drive download is checked against one MD5, which cannot be split between threads: its goal is a
// share of what one MD5 stream does on this machine, not curl's pace.
constexpr double kGoalShareOfMd5 = 0.9;

// One line of the table: a service, a direction and the side that did the work, "curl" or
// "client". The rounds of the same three are merged into one row by record.
struct Row {
    Service service;
    Direction direction;
    std::string who;
    ChildMeasure measure;
    // Turns false as soon as one round's content differs, and stays so.
    bool verified = true;
};

struct Options {
    // Held in bytes, although the command line gives it in MiB.
    std::uint64_t size = 1024 * kMiB;
    int runs = 2;
    std::vector<Service> services{Service::Dropbox, Service::Live, Service::Drive};
};

std::optional<Service> serviceNamed(const std::string& word) {
    if (word == "dropbox") return Service::Dropbox;
    if (word == "skydrive") return Service::Live;
    if (word == "gdrive") return Service::Drive;
    return std::nullopt;
}

// Refuses the whole command line on an unknown word, an option without its value, an unknown
// service or a number that is not positive.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--service" && i + 1 < argc) {
            const auto service = serviceNamed(argv[++i]);
            if (!service) return std::nullopt;
            // Replaces the list instead of adding to it, so the last --service given decides.
            options.services = {*service};
        } else if ((word == "--size-mb" || word == "--runs") && i + 1 < argc) {
            // strtol gives 0 for a word without leading digits, so "abc" is refused together with
            // zero and negative numbers.
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (value <= 0) return std::nullopt;
            if (word == "--runs") {
                options.runs = static_cast<int>(value);
            } else {
                options.size = static_cast<std::uint64_t>(value) * kMiB;
            }
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Cuts the source into files of kGraphPartSize bytes, the last one holding the remainder. With a
// part size of 10, a source of 25 bytes would give lengths 10, 10 and 5 at offsets 0, 10 and 20.
// The offsets are kept with the parts, since each part is later sent as a range of the whole.
std::vector<FilePart> splitFile(const fs::path& source, const fs::path& folder, std::uint64_t size) {
    std::vector<FilePart> parts;
    std::ifstream in(source, std::ios::binary);
    std::vector<char> buffer(kGraphPartSize);
    for (std::uint64_t offset = 0; offset < size; offset += kGraphPartSize) {
        const std::uint64_t length = std::min(kGraphPartSize, size - offset);
        in.read(buffer.data(), static_cast<std::streamsize>(length));
        FilePart part{folder / ("part-" + std::to_string(parts.size())), offset, length};
        // The temporary stream closes at the end of this statement, so the part is flushed to its
        // file before any curl run reads it.
        std::ofstream(part.file, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(length));
        parts.push_back(part);
    }
    return parts;
}

// MiB/s of the client's own Drive checksum over `size` bytes already in memory, from the first byte
// fed to the answer: the fastest a Drive download can be checked on this machine.
double singleStreamMd5Rate(std::uint64_t size) {
    // One random block is fed again and again, which keeps the disk and the generator out of the
    // timing.
    std::vector<char> block(4 * kMiB);
    std::mt19937_64 random(7);
    for (char& byte : block) byte = static_cast<char>(random());
    const auto start = std::chrono::steady_clock::now();
    platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::Md5);
    for (std::uint64_t position = 0; position < size; position += block.size()) {
        // The position runs on through the whole size although the block repeats: 10 MiB is fed as
        // 4, 4 and 2 MiB at 0, 4 and 8 MiB.
        digest.update(position, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - position)));
    }
    // The value is asked for before the clock is read, so the time to finish the digest counts
    // too. An empty digest gives rate 0, which printTable treats as no measurement.
    if (digest.value().empty()) return 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? static_cast<double>(size) / kMiB / seconds : 0;
}

// Gives the id of the item that curl's upload stored. An answer that is not an object, or has no
// id, gives an empty string, on which runService skips the downloads.
std::string answerId(const fs::path& answer) {
    std::ifstream in(answer);
    const auto json = platform::foundation::parseJson(in);
    return json.is_object() ? json.value("id", std::string()) : std::string();
}

// Runs the rounds of each chosen service, merges their measures into rows and prints the table.
// The emulator lives on the stack of run, so the methods that use m_host may be called only from
// within it.
class Bench {
public:
    Bench(ChildLauncher& launcher, fs::path root, Options options, std::string self)
        : m_launcher(launcher), m_root(std::move(root)), m_size(options.size), m_runs(options.runs),
          m_services(std::move(options.services)), m_self(std::move(self)) {}

    int run() {
        EmulatorHost host(m_root);
        if (auto started = host.start(m_size); !started.ok()) return fail("emulator: " + started.error().message);
        m_host = &host;
        const fs::path source = m_root / "source.bin";
        std::mt19937_64 random(20260101);
        if (!writeRandomFile(source, m_size, random)) return fail("cannot write the source file");
        std::cout << "emulator at " << host.baseUrl() << ", file of " << m_size / kMiB << " MiB, best of " << m_runs
                  << " runs\n"
                  << std::flush;
        for (Service service : m_services) runService(service, source);
        // The rest works from the collected rows alone and must not reach for the emulator.
        m_host = nullptr;
        const bool withDrive = std::find(m_services.begin(), m_services.end(), Service::Drive) != m_services.end();
        // Measured after the last transfer, so that the two do not compete for the processor, and
        // only when Drive took part.
        if (withDrive) m_md5Rate = singleStreamMd5Rate(m_size);
        printTable();
        // The exit code reflects failed children and differing content. A missed goal is printed
        // in the table but does not change it.
        return std::all_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.measure.exitCode == 0 && row.verified; })
                   ? 0
                   : 1;
    }

private:
    // Each run lets the other side go first, so that neither always meets the caches and the disk
    // as the one before left them.
    void runService(Service service, const fs::path& source) {
        const fs::path work = m_root / ("work-" + std::to_string(static_cast<int>(service)));
        fs::create_directories(work);
        // The authorization file is only named here; the next statement writes it, before any curl
        // command is given the context.
        const CurlContext context{m_host->baseUrl(), work / "authorization", m_host->graphRootId()};
        if (auto written = m_host->writeAuthorizationHeader(service, context.authorizationHeader); !written.ok()) {
            std::cerr << written.error().message << "\n";
            return;
        }
        // The first run starts with curl's upload: the item it stores is the one both downloads fetch.
        const fs::path answer = work / "curl-answer.json";
        for (int round = 0; round < m_runs; ++round) {
            // Round 0 yields true then false, so curl goes first; round 1 yields false then true,
            // so the client does.
            for (const bool curlTurn : {round % 2 == 0, round % 2 != 0}) {
                if (curlTurn) {
                    record(service, Direction::Upload, "curl", curlUploadMeasure(service, context, source, work, answer));
                } else {
                    // A name for each round keeps the client's uploads away from "curl-up.bin",
                    // the item that the downloads fetch.
                    const std::string name = "client-up-" + std::to_string(round) + ".bin";
                    record(service, Direction::Upload, "client", runClient(service, Direction::Upload, source, name));
                }
            }
        }
        // Dropbox items are addressed by path, so the name is known beforehand. The other two need
        // the id from the answer file that curl's upload left.
        const std::string remote = service == Service::Dropbox ? "/bench/curl-up.bin" : answerId(answer);
        if (remote.empty()) {
            std::cerr << serviceName(service) << ": curl's upload left no item to download\n";
            return;
        }
        for (int round = 0; round < m_runs; ++round) {
            // Here the client has the first turn in even rounds, the reverse of the uploads.
            for (const bool clientTurn : {round % 2 == 0, round % 2 != 0}) {
                const fs::path copy = work / (clientTurn ? "client-down.bin" : "curl-down.bin");
                const ChildMeasure measure = clientTurn ? runClient(service, Direction::Download, copy, remote)
                                                        : m_launcher.run(curlDownload(service, context, remote, copy));
                // The comparison runs after the child has ended and is not part of its measured
                // time.
                record(service, Direction::Download, clientTurn ? "client" : "curl", measure, sameContent(source, copy));
                // Removed before the next turn, so that a download which writes nothing cannot be
                // compared through an earlier copy.
                fs::remove(copy);
            }
        }
        // The parts lie in the work folder, so the list is emptied along with it; otherwise it
        // would name files that are gone.
        m_graphParts.clear();
        fs::remove_all(work);
    }

    ChildMeasure curlUploadMeasure(Service service, const CurlContext& context, const fs::path& source,
                                   const fs::path& work, const fs::path& answer) {
        // Only a Live upload above the simple limit needs the session further down; a file of
        // exactly the limit still goes in one request.
        if (service != Service::Live || m_size <= kGraphSimpleUploadLimit)
            return m_launcher.run(curlUpload(service, context, source, "curl-up.bin", answer));
        // Too large for one Graph request: a session, then every part in one curl run. Opening the
        // session and cutting the parts are not timed.
        const fs::path session = work / "session.json";
        // A new session is opened for every round, and its answer carries the address that the
        // parts are sent to.
        if (m_launcher.run(curlGraphSession(context, "curl-up.bin", session)).exitCode != 0) return {};
        std::ifstream in(session);
        const auto json = platform::foundation::parseJson(in);
        const std::string uploadUrl = json.is_object() ? json.value("uploadUrl", std::string()) : std::string();
        if (uploadUrl.empty()) return {};
        // Cut once and reused by the later rounds, since the source does not change.
        if (m_graphParts.empty()) m_graphParts = splitFile(source, work, m_size);
        return m_launcher.run(curlGraphParts(uploadUrl, m_graphParts, m_size, answer));
    }

    // Starts this same program again with the words of childArguments. Their first word,
    // "--client", makes main run the transfer instead of the benchmark.
    ChildMeasure runClient(Service service, Direction direction, const fs::path& local, const std::string& remote) {
        std::vector<std::string> command{m_self};
        const auto words = childArguments({service, direction, m_host->home(), m_host->baseUrl(), local, remote});
        command.insert(command.end(), words.begin(), words.end());
        return m_launcher.run(command);
    }

    // Prints the round at once, then adds a row or merges into the existing one. Uploads leave
    // `verified` at its default, as their stored content is not compared here.
    void record(Service service, Direction direction, std::string who, ChildMeasure measure, bool verified = true) {
        const char* way = direction == Direction::Download ? "download" : "upload";
        std::cout << "  " << serviceName(service) << " " << way << " by " << who << ": "
                  << (measure.exitCode == 0 ? "done" : "FAILED") << (verified ? "" : " (content differs)") << ", "
                  << measure.seconds << " s\n"
                  << std::flush;
        const auto index = indexOf(service, direction, who);
        if (!index) {
            m_rows.push_back({service, direction, std::move(who), measure, verified});
            return;
        }
        Row* row = &m_rows[*index];
        // A later good round cannot clear an earlier mismatch, whichever measure is kept.
        row->verified = row->verified && verified;
        keepBest(row->measure, measure);
    }

    // A linear search is enough, with at most 12 rows from three services, two directions and two
    // sides. It returns an index, which stays valid when the vector grows, unlike a pointer to a
    // row.
    std::optional<std::size_t> indexOf(Service service, Direction direction, const std::string& who) const {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const Row& row = m_rows[i];
            if (row.service == service && row.direction == direction && row.who == who) return i;
        }
        return std::nullopt;
    }

    // 1024 MiB in 2 seconds gives 512 MiB/s. A measure without time gives 0 instead of a division
    // by zero.
    double rate(const Row& row) const {
        return row.measure.seconds > 0 ? static_cast<double>(m_size) / kMiB / row.measure.seconds : 0;
    }

    void printTable() const {
        std::printf("\n%-13s %-9s %-7s %10s %10s %11s %9s  %s\n", "service", "direction", "by", "seconds", "MiB/s",
                    "peak MiB", "vs curl", "goal (>=0.8x curl, <64 MiB; Drive down >=90% of one MD5)");
        for (const Row& row : m_rows) {
            const bool ok = row.measure.exitCode == 0 && row.verified;
            const auto curlIndex = indexOf(row.service, row.direction, "curl");
            const Row* curl = curlIndex ? &m_rows[*curlIndex] : nullptr;
            // A ratio needs a good client row and a curl row that ended well with a rate above
            // zero, which also keeps the division below from meeting a zero.
            const bool hasRatio = row.who == "client" && ok && curl && curl->measure.exitCode == 0 && rate(*curl) > 0;
            const double ratio = hasRatio ? rate(row) / rate(*curl) : 0;
            std::printf("%-13s %-9s %-7s %10.2f %10.1f %11.1f ", serviceName(row.service),
                        row.direction == Direction::Download ? "download" : "upload", row.who.c_str(),
                        row.measure.seconds, ok ? rate(row) : 0.0, row.measure.peakMiB);
            // The ratio to curl is shown for a Drive download but does not judge it. At 460 MiB/s
            // against an MD5 stream of 500 the share is 92%, which meets the goal even if curl was
            // twice as fast, provided the memory bound holds.
            if (hasRatio && row.service == Service::Drive && row.direction == Direction::Download) {
                const double share = m_md5Rate > 0 ? rate(row) / m_md5Rate : 0;
                const bool met = share >= kGoalShareOfMd5 && row.measure.peakMiB < kGoalPeakMiB;
                std::printf("%8.2fx  %s (%.0f%% of one MD5)\n", ratio, met ? "met" : "MISSED", share * 100);
            } else if (hasRatio) {
                const bool met = ratio >= kGoalRatio && row.measure.peakMiB < kGoalPeakMiB;
                std::printf("%8.2fx  %s\n", ratio, met ? "met" : "MISSED");
            } else {
                // Curl's own rows end here, as do client rows without a usable curl row. The blank
                // column keeps the last one aligned.
                std::printf("%9s  %s\n", "", ok ? "" : "FAILED");
            }
        }
        if (m_md5Rate > 0) std::printf("one MD5 stream on this machine (the client's Drive checksum): %.1f MiB/s\n", m_md5Rate);
    }

    int fail(const std::string& message) const {
        std::cerr << "bench_transfer: " << message << "\n";
        return 1;
    }

    ChildLauncher& m_launcher;
    fs::path m_root;
    std::uint64_t m_size;
    int m_runs;
    std::vector<Service> m_services;
    std::string m_self;
    // Filled by the first large Live upload and emptied when that service's work folder is
    // removed.
    std::vector<FilePart> m_graphParts;
    // Not owned; set only while run has the emulator on its stack.
    EmulatorHost* m_host = nullptr;
    std::vector<Row> m_rows;
    // Stays 0 when Drive was not chosen, which also leaves out the closing MD5 line.
    double m_md5Rate = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Looked at before the benchmark's own options, because parseOptions would refuse the child's
    // words.
    if (argc > 1 && std::string(argv[1]) == "--client") {
        // Starts at argv + 1, so the flag itself is words[0], as parseChildArguments expects.
        // Malformed words exit with 2, which sets them apart from a failed transfer's 1.
        const auto job = parseChildArguments(std::vector<std::string>(argv + 1, argv + argc));
        return job ? runClientTransfer(*job) : 2;
    }
    ChildLauncher launcher;
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: bench_transfer [--size-mb N] [--runs N] [--service dropbox|skydrive|gdrive]\n"
                     "  (N MiB, 1024 unless given; 2 runs unless given; every service unless one is named)\n";
        return 2;
    }
    return runInBenchPlace("transfer", [&](const BenchPlace& place) {
        return Bench(launcher, place.root, *options, place.self.string()).run();
    });
}
