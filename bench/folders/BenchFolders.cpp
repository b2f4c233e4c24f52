// How long a person waits for a large local folder: the program started as velt-files starts, the
// folder opened by a tap sent as the page sends it, timed until the event stream brings the first
// snapshot with the folder's rows; beside it, in the same run, a plain readdir + stat loop over the same
// folder. Each case runs in a child process of its own, so that its memory figures are its own.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PageClient.h"
#include "app/ShellClasses.h"
#include "levels/ListedFilesMark.h"
#include "state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "web/PageServer.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using Clock = std::chrono::steady_clock;

// One way to open the large folder: where under Documents its files lie, the rows a person taps, in
// order, to reach it (the program starts on the device storage's root), and whether the files are
// made only once the program shows its first screen; the time runs from the last tap. A screen keeps
// its rows across a relist of the same folder, so a tap that lists again what is already shown
// changes nothing on the page: the root's files come after the launch, and the tap on the storage
// menu's row is the first listing that shows them.
struct Case {
    const char* name;
    const char* folder;
    std::vector<std::string> taps;
    bool madeAfterLaunch;
};

const std::vector<Case> kCases = {
    {"root", "", {"iPad"}, true},
    {"level 1", "Big", {"Big"}, false},
};

constexpr const char* kFilePrefix = "file-";

struct Measure {
    double appSeconds = 0;
    double peakGrowthMiB = 0;
    double sinceStartMiB = 0;
    double baselineSeconds = 0;
    std::size_t baselineEntries = 0;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr);
    }
    return 0;
}

// The peak resident size starts again from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void makeFolder(const fs::path& folder, int files) {
    fs::create_directories(folder);
    char name[64];
    for (int i = 0; i < files; ++i) {
        std::snprintf(name, sizeof name, "%s%06d.txt", kFilePrefix, i);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        const std::string content(static_cast<std::size_t>(100 + i % 4000), 'x');
        if (::write(fd, content.data(), content.size()) < 0) std::perror("write");
        ::close(fd);
    }
}

// The peer: every entry read and stat'ed, as a listing must at least do.
std::size_t readAndStat(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::size_t entries = 0;
    struct stat info {};
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0))) continue;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0) ++entries;
    }
    ::closedir(dir);
    return entries;
}

bool showsLargeFolder(const std::string& snapshot) { return snapshot.find(std::string("\"text\":\"") + kFilePrefix) != std::string::npos; }

// Waits until nothing has changed on screen for a moment, so that the next snapshot is the tap's.
std::uint64_t settled(velt::bench::PageClient& page) {
    std::uint64_t count = page.snapshotsReceived();
    while (page.waitForSnapshot(count, [](const std::string&) { return true; }, std::chrono::seconds(1))) count = page.snapshotsReceived();
    return count;
}

// Whatever the main loop was doing when this was called (the launch's listing) is done.
void mainLoopCaughtUp(foundation::RunLoop& loop) {
    std::promise<void> reached;
    auto done = reached.get_future();
    loop.post([&reached] { reached.set_value(); }, "benchmark: waits for the main loop");
    done.wait();
}

// The peer's best of three, on a warm cache.
void measureBaseline(const fs::path& folder, Measure& measure) {
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        measure.baselineEntries = readAndStat(folder);
        const double seconds = secondsSince(start);
        measure.baselineSeconds = run == 0 ? seconds : std::min(measure.baselineSeconds, seconds);
    }
}

// In the child: the program started on `home`, the case's taps sent, figures printed as one line.
int runCase(const Case& c, const fs::path& home, int files) {
    Measure measure;
    const fs::path folder = home / "Documents" / c.folder;

    const double residentAtStart = statusKiB("VmRSS");
    auto appHome = std::make_shared<foundation::AppHome>(home);
    if (auto prepared = appHome->prepare(); !prepared) {
        std::fprintf(stderr, "bench_folders: %s\n", prepared.error().message.c_str());
        return 1;
    }
    foundation::AppHome::setCurrent(appHome);
    auto loop = std::make_shared<foundation::RunLoop>(std::make_shared<foundation::RealClock>());
    foundation::RunLoop::setMain(loop);
    ui::Device::setProfile(ui::DeviceProfile::iPad());
    registerShellClasses();
    velt::web::PageServer server;
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "bench_folders: %s\n", started.error().message.c_str());
        return 1;
    }

    bool ok = false;
    std::thread driver([&] {
        velt::bench::PageClient page(server.port(), server.token());
        for (std::size_t i = 0; i < c.taps.size(); ++i) {
            const bool last = i + 1 == c.taps.size();
            // The row may come only with a later snapshot (the launch is still listing, or the last tap's screen).
            mainLoopCaughtUp(*loop);
            std::uint64_t before = settled(page);
            auto row = page.rowReading(c.taps[i]);
            while (!row && page.waitForSnapshot(before, [](const std::string&) { return true; }, std::chrono::seconds(120))) {
                before = settled(page);
                row = page.rowReading(c.taps[i]);
            }
            if (!row) {
                std::fprintf(stderr, "bench_folders: no row \"%s\" to tap\n", c.taps[i].c_str());
                break;
            }
            if (last) {
                if (c.madeAfterLaunch) makeFolder(folder, files);
                measureBaseline(folder, measure);
            }
            const double residentBefore = statusKiB("VmRSS");
            if (last) resetPeak();
            const auto start = Clock::now();
            if (!page.tap(*row)) {
                std::fprintf(stderr, "bench_folders: the tap on \"%s\" was refused\n", c.taps[i].c_str());
                break;
            }
            const auto shown = page.waitForSnapshot(before, last ? showsLargeFolder : [](const std::string&) { return true; },
                                                    std::chrono::seconds(120));
            if (!shown) {
                std::fprintf(stderr, "bench_folders: the tap on \"%s\" showed nothing new\n", c.taps[i].c_str());
                break;
            }
            if (last) {
                measure.appSeconds = secondsSince(start);
                measure.peakGrowthMiB = (statusKiB("VmHWM") - residentBefore) / 1024;
                measure.sinceStartMiB = (statusKiB("VmHWM") - residentAtStart) / 1024;
                ok = true;
            }
        }
        page.stop();
        loop->post([&] { loop->quit(); }, "benchmark done");
    });
    platform::ui::Application::main(AppDelegate::kClassName);
    driver.join();
    server.stop();
    platform::ui::Application::reset();
    if (!ok) return 1;
    const double ratio = measure.appSeconds / std::max(1e-9, measure.baselineSeconds);
    std::printf("bench_folders: %-8s %zu entries: tap to first rows %.3f s; readdir+stat %.3f s; ratio %.2fx (goal <= 1.0: %s); "
                "peak memory growth %.1f MiB (goal < 100: %s), %.1f MiB since before the program started\n",
                c.name, measure.baselineEntries, measure.appSeconds, measure.baselineSeconds, ratio, ratio <= 1.0 ? "met" : "NOT met",
                measure.peakGrowthMiB, measure.peakGrowthMiB < 100 ? "met" : "NOT met", measure.sinceStartMiB);
    std::fflush(stdout);
    return 0;
}

// The background marking of the listed files, as a listing and then a relist of the folder run it: the
// program may have ended before its own pass was through, so the first pass here finishes it.
void reportMarking(const Case& c, const fs::path& folder) {
    double seconds[2] = {};
    std::size_t set[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        const auto state = ListedFilesMark::stateOf(folder);
        const auto entries = foundation::FileManager::entriesOfDirectory(folder);
        if (!entries) return;
        const auto start = Clock::now();
        set[pass] = ListedFilesMark::markListedFiles(folder, entries.value(), state);
        seconds[pass] = secondsSince(start);
    }
    std::printf("bench_folders: %-8s marking: after the program's own pass %.3f s (%zu files still to mark); relist of the "
                "marked folder %.3f s (%zu marked; goal: no time)\n",
                c.name, seconds[0], set[0], seconds[1], set[1]);
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: bench_folders [--files N] [--case NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 100000;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--files") {
            files = std::atoi(argv[i + 1]);
        } else if (flag == "--case") {
            only = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || files <= 0) return usage();
    const fs::path root = fs::temp_directory_path() / ("bench-folders-" + std::to_string(::getpid()));
    int failures = 0;
    for (const Case& c : kCases) {
        if (!only.empty() && only != c.name) continue;
        const fs::path home = root / c.name;
        std::printf("bench_folders: %s: making %d files...\n", c.name, files);
        std::fflush(stdout);
        if (!c.madeAfterLaunch) makeFolder(home / "Documents" / c.folder, files);
        // Forked before any thread exists, so the child starts as a fresh program would.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(runCase(c, home, files));
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        reportMarking(c, home / "Documents" / c.folder);
        fs::remove_all(home);
    }
    fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}
