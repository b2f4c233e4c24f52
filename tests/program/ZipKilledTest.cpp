#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "EmulatedCloudHome.h"
#include "PageDriver.h"
#include "ProgramProcess.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;

// Generous, since a sanitizer build starts and answers several times slower.
constexpr auto kZipLimit = 60s;
constexpr const char* kNotes = "the notes, zipped";
constexpr const char* kListedArchive = "the archive the listing showed";
constexpr const char* kTheirArchive = "an archive another program saved after the listing";
// What a whole new archive of "notes.txt" reads as in a Tree.
constexpr const char* kNewArchive = "<the new archive, whole>";

// What stood under the archive's name when the zip was tapped.
struct ZipKilledCase {
    const char* name;
    // Another program saved "notes.txt.zip" anew after the listing: it is kept, never replaced.
    bool savedAfterTheListing;
};

// What the archive `file` holds of "notes.txt", read by Info-ZIP (empty when it is no whole archive).
std::string notesIn(const fs::path& file) {
    const std::string command = "unzip -p '" + file.string() + "' notes.txt 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string bytes;
    char chunk[256];
    for (std::size_t got; pipe && (got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) bytes.append(chunk, got);
    return bytes;
}

// A home whose "Work" folder holds "notes.txt" and the listed "notes.txt.zip". The program's renames
// and removals in "Work" are logged, and it is killed outright instead of the step chosen.
class ZipKilledHome {
public:
    explicit ZipKilledHome(fs::path home) : m_home(std::move(home)) {
        writeText(work() / "notes.txt", kNotes);
        writeText(work() / "notes.txt.zip", kListedArchive);
    }
    const fs::path& home() const { return m_home; }
    fs::path work() const { return m_home / "Documents" / "Work"; }
    std::vector<std::string> variables(int killAt) const {
        return {std::string("LD_PRELOAD=") + VELT_KILL_AT_STEP_LIBRARY, "VELT_STEPS_UNDER=" + work().string(),
                "VELT_STEP_LOG=" + (m_home / "steps.log").string(), "VELT_KILL_AT_STEP=" + std::to_string(killAt)};
    }
    std::vector<std::string> steps() const {
        std::vector<std::string> lines;
        std::istringstream in(fs::exists(m_home / "steps.log") ? readText(m_home / "steps.log") : std::string());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool journalEmpty() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_home / "Library" / "ZipPlacements", ec))
            if (entry.path().extension() == ".json") return false;
        return true;
    }
    // Every entry of "Work" by its bytes; an archive that holds the notes whole as kNewArchive.
    Tree files() const {
        Tree tree;
        for (const auto& entry : fs::directory_iterator(work())) {
            const std::string bytes = readText(entry.path());
            tree[entry.path().filename().string()] = bytes.starts_with("PK") && notesIn(entry.path()) == kNotes ? kNewArchive : bytes;
        }
        return tree;
    }

private:
    fs::path m_home;
};

// Opens "Work", lets another program save over the archive once the listing shows it when asked, and
// zips "notes.txt" from edit mode.
void startZip(ProgramProcess& program, const ZipKilledHome& home, bool savedAfterTheListing) {
    const auto address = program.waitForPageAddress(kZipLimit);
    ASSERT_TRUE(address) << program.errors();
    PageDriver page(*address);
    ASSERT_TRUE(page.tap("TableViewCell", "iPad", kZipLimit)) << page.describe();
    ASSERT_TRUE(page.tap("TableViewCell", "Work", kZipLimit)) << page.describe();
    ASSERT_TRUE(page.waitFor([](const json& n) { return n.value("role", "") == "TableViewCell" && PageDriver::reads(n, "notes.txt.zip"); },
                             kZipLimit))
        << page.describe();
    if (savedAfterTheListing) {
        fs::remove(home.work() / "notes.txt.zip");
        writeText(home.work() / "notes.txt.zip", kTheirArchive);
    }
    ASSERT_TRUE(page.tap("BarButtonItem", "Edit", kZipLimit));
    ASSERT_TRUE(page.tap("TableViewCell", "notes.txt", kZipLimit));
    ASSERT_TRUE(page.tap("Button", "Zip", kZipLimit)) << page.describe();
}

class ZipKilledTest : public ProgramTest, public ::testing::WithParamInterface<ZipKilledCase> {};

// The zip whole once, its steps in "Work" logged; then killed outright instead of each of them (the
// archive finding its name taken, the item there set aside as "notes.txt (old).zip", the archive taking
// the name, the listed archive removed). The next start finishes what had the archive under its name and undoes the
// rest: "Work" holds the new archive whole, or what stood under the name as it was, and never only
// "notes.txt (old).zip"; another program's archive is kept and named. The person is told once.
TEST_P(ZipKilledTest, TheNextStartFinishesOrUndoesAZipKilledAtAnyStepOfItsPlacement) {
    const ZipKilledCase& zipCase = GetParam();
    const std::string before = zipCase.savedAfterTheListing ? kTheirArchive : kListedArchive;
    const Tree undone{{"notes.txt", kNotes}, {"notes.txt.zip", before}};
    Tree finished{{"notes.txt", kNotes}, {"notes.txt.zip", kNewArchive}};
    if (zipCase.savedAfterTheListing) finished["notes.txt (old).zip"] = kTheirArchive;
    const std::string kept =
        zipCase.savedAfterTheListing
            ? " The item that had its name was not the file the folder's listing showed, so it was kept beside it as \"notes.txt (old).zip\"."
            : "";
    int run = 0;
    std::vector<std::string> steps;
    {
        ZipKilledHome home(root / ("home-" + std::to_string(++run)));
        ProgramProcess program(home.home(), root, {}, home.variables(0));
        ASSERT_NO_FATAL_FAILURE(startZip(program, home, zipCase.savedAfterTheListing));
        PageDriver page(*program.waitForPageAddress(kZipLimit));
        if (zipCase.savedAfterTheListing)
            EXPECT_TRUE(page.waitFor([&](const json& n) {
                return n.value("role", "") == "AlertView" && n.value("message", "") == "notes.txt.zip was made." + kept;
            }, kZipLimit)) << page.describe();
        const auto deadline = std::chrono::steady_clock::now() + kZipLimit;
        while (home.files() != finished || !home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the zip did not end\n" << program.errors();
            std::this_thread::sleep_for(20ms);
        }
        program.signal(SIGKILL);
        program.waitForExit(kZipLimit);
        steps = home.steps();
        for (const auto& step : steps) std::printf("%s\n", step.c_str());
    }
    // The archive tries the name first and finds it taken; what has it is set aside; the archive takes it.
    int settingAside = 0;
    int naming = 0;
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
        if (steps[i].ends_with("/notes.txt (old).zip") && settingAside == 0) settingAside = i + 1;
        if (steps[i].find(" -> ") != std::string::npos && steps[i].ends_with("/notes.txt.zip")) naming = i + 1;
    }
    ASSERT_GT(settingAside, 0) << "nothing was set aside";
    ASSERT_GT(naming, settingAside) << "the archive took its name by no step logged after the set-aside";

    for (int killAt = 1; killAt <= static_cast<int>(steps.size()); ++killAt) {
        SCOPED_TRACE("killed instead of step " + steps[killAt - 1]);
        ZipKilledHome home(root / ("home-" + std::to_string(++run)));
        {
            ProgramProcess program(home.home(), root, {}, home.variables(killAt));
            ASSERT_NO_FATAL_FAILURE(startZip(program, home, zipCase.savedAfterTheListing));
            ASSERT_EQ(program.waitForExit(kZipLimit), 128 + SIGKILL) << "the zip was not killed there";
        }
        const bool named = killAt > naming;
        ProgramProcess again(home.home(), root);
        const auto address = again.waitForPageAddress(kZipLimit);
        ASSERT_TRUE(address) << again.errors();
        PageDriver page(*address);
        const auto deadline = std::chrono::steady_clock::now() + kZipLimit;
        while (!home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start did not settle the zip";
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(home.files(), named ? finished : undone);
        if (killAt < settingAside) {
            // Nothing under the name was touched yet: there is nothing to tell, and the start, which
            // settles before its page shows, says nothing.
            ASSERT_TRUE(page.waitFor([](const json& n) { return n.value("role", "") == "TableViewCell" && PageDriver::reads(n, "iPad"); },
                                     kZipLimit));
            EXPECT_FALSE(PageDriver::find(page.tree(), [](const json& n) { return n.value("role", "") == "AlertView"; }))
                << page.describe();
            again.signal(SIGTERM);
            EXPECT_TRUE(again.waitForExit(kZipLimit));
            continue;
        }
        const std::string told = named ? "Zipping \"notes.txt\" was stopped after it was complete; \"notes.txt.zip\" now stands under its name." + kept
                                       : "Zipping \"notes.txt\" was stopped before it was complete; no archive was made, and "
                                         "\"notes.txt.zip\" stands as it was.";
        EXPECT_TRUE(page.waitFor([&](const json& n) { return n.value("role", "") == "AlertView" && n.value("message", "") == told; },
                                 kZipLimit))
            << "expected: " << told << "\n" << page.describe();
        again.signal(SIGTERM);
        EXPECT_TRUE(again.waitForExit(kZipLimit));
        EXPECT_EQ(again.sanitizerReport(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Zips, ZipKilledTest,
                         ::testing::Values(ZipKilledCase{"ListedArchiveReplaced", false}, ZipKilledCase{"OthersArchiveKept", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt::testing
