// Zips and unzips a generated corpus with our zip helper and with Info-ZIP in the same run, checks
// that every extraction matches the corpus, and prints time, throughput, peak memory and the ratio
// to Info-ZIP for each direction. Each timed run is its own child process so that its peak memory
// is its own.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "Corpus.h"
#include "TreeCompare.h"
#include "platform/foundation/UsableCores.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipFolder.h"

namespace fs = std::filesystem;

namespace {

// Fixed so that runs of the same size work on the same corpus and their figures can be compared.
constexpr std::uint32_t kSeed = 20130405;

// threads stays text because it is handed on as a command line argument to the child, which
// converts it. An empty work means that main picks a fresh folder under the temp directory.
struct Options {
    std::uint64_t sizeMiB = 250;
    fs::path work;
    bool keep = false;
    std::string threads = "0";
};

// Runs in the child process and returns its exit code. The zip counts as done only when
// takeFreeName has succeeded too; an error from either step ends up in the same status and is
// printed once.
int helperZip(const fs::path& folder, const fs::path& archive, unsigned threads)
{
    auto whole = platform::zip::zipFolder(folder, archive, {}, threads);
    const auto status = whole ? whole.value().takeFreeName() : platform::foundation::Status(whole.error());
    if (!status) {
        std::cerr << "zip failed: " << status.error().message << "\n";
    }
    return status ? 0 : 1;
}

int helperUnzip(const fs::path& archive, const fs::path& folder, unsigned threads)
{
    platform::zip::ZipArchiveReader reader;
    auto status = reader.open(archive);
    // A failed open skips the extraction and keeps its own error in status for the message below.
    if (status) {
        status = reader.extractTo(folder, {}, threads);
    }
    if (!status) {
        std::cerr << "unzip failed: " << status.error().message << "\n";
    }
    return status ? 0 : 1;
}

// An option that needs a value but stands last falls through to the usage text. A size of 0 is
// refused as well, and strtoull also gives 0 for text that does not start with a number.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size-mb" && hasValue) {
            options.sizeMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--work" && hasValue) {
            options.work = argv[++i];
        } else if (arg == "--threads" && hasValue) {
            options.threads = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            std::cerr << "usage: bench_zip [--size-mb N] [--threads N] [--work DIR] [--keep]\n";
            return false;
        }
    }
    return options.sizeMiB > 0;
}

// The rate is based on the size of the uncompressed corpus in both directions, so zip and unzip
// rows can be compared: 250 MiB in 2 s is 125 MiB/s however small the archive is.
void printRow(const char* direction, const char* tool, const velt::bench::ChildMeasure& run, double corpusMiB)
{
    std::printf("%-6s %-10s %8.2f s %9.1f MiB/s %8.2f s cpu %8.1f MiB peak%s\n", direction, tool, run.seconds,
        corpusMiB / run.seconds, run.cpuSeconds, run.peakMiB, run.exitCode == 0 ? "" : "  (FAILED)");
}

bool check(const char* what, const fs::path& corpus, const fs::path& extracted)
{
    const std::string difference = velt::bench::compareTrees(corpus, extracted);
    std::printf("check  %-40s %s\n", what, difference.empty() ? "identical to the corpus" : difference.c_str());
    return difference.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    // The bench starts itself again for the helper's runs. These modes must be handled before
    // parse, which does not know them and would print the usage text; the five arguments are the
    // program, the mode, the source, the target and the thread count.
    if (argc == 5 && std::string(argv[1]) == "--helper-zip") {
        return helperZip(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
    }
    if (argc == 5 && std::string(argv[1]) == "--helper-unzip") {
        return helperUnzip(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
    }
    Options options;
    if (!parse(argc, argv, options)) {
        return 2;
    }
    if (options.work.empty()) {
        options.work = fs::temp_directory_path() / ("velt-bench-zip-" + std::to_string(std::random_device()()));
    }
    // The real path of the program is needed because argv[0] may be relative or a bare name, and
    // the children do not start in the caller's directory.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // Made absolute for the same reason: the paths below are passed to children that run in work
    // or in corpus.
    const fs::path work = fs::absolute(options.work);
    const fs::path corpus = work / "corpus";
    // Whatever the folder given with --work holds is deleted here, and the folder itself goes at
    // the end unless --keep is set.
    fs::remove_all(work);
    fs::create_directories(corpus);

    // The shift turns MiB into bytes, 250 becoming 262,144,000. The rates use the count returned
    // here rather than the size asked for.
    const std::uint64_t bytes = velt::bench::generateCorpus(corpus, options.sizeMiB << 20, kSeed);
    const double corpusMiB = static_cast<double>(bytes) / (1 << 20);
    std::printf("corpus %.1f MiB in %s (seed %u)\n", corpusMiB, corpus.c_str(), kSeed);
    // Throughput of the parallel helper depends on free cores; the load puts the figures in context.
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    std::getline(loadFile, load);
    const unsigned cores = platform::foundation::usableCores();
    std::printf("usable cores %u, load average %s\n", cores, load.c_str());

    using velt::bench::runChild;
    const auto helperZipRun = runChild({self.string(), "--helper-zip", corpus.string(), (work / "helper.zip").string(), options.threads}, work);
    // Runs inside the corpus on "." so that the entry names start at its root and an extracted
    // tree can be compared with it directly. The archive is written outside the corpus, so it
    // cannot become part of its own input.
    const auto peerZipRun = runChild({"zip", "-r", "-q", "-6", (work / "infozip.zip").string(), "."}, corpus);
    // pigz on as many threads as the helper may use, on a tar stream of the same tree.
    const std::string pigz = "tar -cf - . | pigz -p" + std::to_string(cores) + " -6 > " + (work / "pigz.tar.gz").string();
    // The shell is needed for the pipe and the redirection in the command.
    const auto pigzRun = runChild({"/bin/sh", "-c", pigz}, corpus);
    // Both extract the same (Info-ZIP made) archive, so the unzip ratio compares like with like.
    const auto helperUnzipRun = runChild({self.string(), "--helper-unzip", (work / "infozip.zip").string(), (work / "out-helper").string(), options.threads}, work);
    const auto peerUnzipRun = runChild({"unzip", "-q", (work / "infozip.zip").string(), "-d", (work / "out-infozip").string()}, work);
    // This run and the next only check that the helper's archive can be read, by the helper itself
    // and by Info-ZIP. Their times are not printed.
    const auto roundTripRun = runChild({self.string(), "--helper-unzip", (work / "helper.zip").string(), (work / "out-round").string(), options.threads}, work);
    const auto crossRun = runChild({"unzip", "-q", (work / "helper.zip").string(), "-d", (work / "out-cross").string()}, work);

    std::printf("\n");
    printRow("zip", "helper", helperZipRun, corpusMiB);
    printRow("zip", "Info-ZIP", peerZipRun, corpusMiB);
    printRow("zip", "tar|pigz", pigzRun, corpusMiB);
    printRow("unzip", "helper", helperUnzipRun, corpusMiB);
    printRow("unzip", "Info-ZIP", peerUnzipRun, corpusMiB);
    std::printf("archive sizes: helper %.2f MiB, Info-ZIP -6 %.2f MiB, tar|pigz -6 %.2f MiB\n",
        static_cast<double>(fs::file_size(work / "helper.zip")) / (1 << 20),
        static_cast<double>(fs::file_size(work / "infozip.zip")) / (1 << 20),
        static_cast<double>(fs::file_size(work / "pigz.tar.gz")) / (1 << 20));
    // The helper's time is the divisor, so above 1 means the helper was faster: 10 s against 4 s
    // gives 2.50x.
    std::printf("ratio (Info-ZIP time / helper time): zip %.2fx, unzip %.2fx\n", peerZipRun.seconds / helperZipRun.seconds,
        peerUnzipRun.seconds / helperUnzipRun.seconds);
    // The goal is only printed; missing it does not change the exit code.
    std::printf("ratio (tar|pigz -p%u -6 time / helper time): zip %.2fx (goal: at least 2x)\n\n", cores,
        pigzRun.seconds / helperZipRun.seconds);

    // Starts from the two runs that have no row in the table, as allRan below does not include
    // them.
    bool same = crossRun.exitCode == 0 && roundTripRun.exitCode == 0;
    // check stands left of && so that each comparison runs and prints its line even after an
    // earlier one has failed.
    same = check("helper unzip of the helper archive", corpus, work / "out-round") && same;
    same = check("helper unzip of the Info-ZIP archive", corpus, work / "out-helper") && same;
    same = check("Info-ZIP unzip of the Info-ZIP archive", corpus, work / "out-infozip") && same;
    same = check("Info-ZIP unzip of the helper archive", corpus, work / "out-cross") && same;

    if (!options.keep) {
        fs::remove_all(work);
    }
    const bool allRan = helperZipRun.exitCode == 0 && peerZipRun.exitCode == 0 && pigzRun.exitCode == 0 && helperUnzipRun.exitCode == 0
        && peerUnzipRun.exitCode == 0;
    // Success needs both: every timed run ended with 0 and all four extracted trees match the
    // corpus.
    return allRan && same ? 0 : 1;
}
