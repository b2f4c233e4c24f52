#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "EmulatedCloudHome.h"
#include "PageDriver.h"
#include "ProgramProcess.h"
#include "support/BirthTimes.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;

// Generous, since a sanitizer build starts and answers several times slower.
constexpr auto kUnzipLimit = 60s;
constexpr int kFiles = 300;

// A few hundred files, some in folders, each of its own bytes: made once, compared with after every run.
const Tree& archivedTree() {
    static const Tree tree = [] {
        Tree made;
        for (int i = 0; i < kFiles; ++i) {
            std::string bytes;
            char line[64];
            while (bytes.size() < 60000)
                bytes.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "file %d line %zu\n", i, bytes.size())));
            made[(i % 3 == 0 ? "inner/" : "") + std::to_string(i) + ".txt"] = std::move(bytes);
        }
        return made;
    }();
    return tree;
}

Tree filesAt(const fs::path& folder) {
    Tree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory()) tree[it->path().lexically_relative(folder).generic_string()] = readText(it->path());
    }
    return tree;
}

// The steps the preloaded library logged, a line each.
std::vector<std::string> stepsLoggedIn(const fs::path& log) {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(log) ? readText(log) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the home's program keeps no record of a replace or unzip to settle.
bool journalEmptyIn(const fs::path& home) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home / "Library" / "Replaces", ec))
        if (entry.path().extension() == ".json") return false;
    return true;
}

// A home whose Documents holds a copy of `archive` as "p.zip" (its one-letter name unzips into a folder
// "p" at the top). Its steps in Documents are logged, and the program is killed at the step or file chosen.
class UnzipHome {
public:
    UnzipHome(fs::path home, const fs::path& archive) : m_home(std::move(home)) {
        fs::create_directories(documents());
        fs::copy_file(archive, documents() / "p.zip");
    }
    const fs::path& home() const { return m_home; }
    fs::path documents() const { return m_home / "Documents"; }
    // The program's environment: killed right after the `killAfterFile`-th file of the unzip took its
    // name, or instead of step `killAtStep` (0: never).
    std::vector<std::string> variables(int killAfterFile, int killAtStep) const {
        return {std::string("LD_PRELOAD=") + VELT_KILL_AT_STEP_LIBRARY, "VELT_STEPS_UNDER=" + documents().string(),
                "VELT_STEP_LOG=" + (m_home / "steps.log").string(), "VELT_KILL_AT_STEP=" + std::to_string(killAtStep),
                "VELT_KILL_AT_FILE=" + std::to_string(killAfterFile)};
    }
    std::vector<std::string> steps() const { return stepsLoggedIn(m_home / "steps.log"); }
    bool journalEmpty() const { return journalEmptyIn(m_home); }
    // What Documents holds of the archive and its folder (the program puts its own first files beside them).
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("p")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_home;
};

// Opens the device's top folder and answers the unzip question for "p.zip" with OK.
void startUnzip(ProgramProcess& program) {
    const auto address = program.waitForPageAddress(kUnzipLimit);
    ASSERT_TRUE(address) << program.errors();
    PageDriver page(*address);
    ASSERT_TRUE(page.tap("TableViewCell", "iPad", kUnzipLimit)) << page.describe();
    ASSERT_TRUE(page.tap("TableViewCell", "p.zip", kUnzipLimit)) << page.describe();
    ASSERT_TRUE(page.answerAlert("Do you want to UnZIP File", "OK", kUnzipLimit)) << page.describe();
}

// The archive of `archivedTree()`, zipped once for all the test's runs.
class UnzipKilledTest : public ProgramTest {
protected:
    UnzipKilledTest() {
        const auto source = root / "source";
        for (const auto& [path, bytes] : archivedTree()) writeText(source / path, bytes);
        const std::string zip = "cd '" + source.string() + "' && zip -qr '" + archive.string() + "' .";
        EXPECT_EQ(std::system(zip.c_str()), 0) << "Info-ZIP's zip is missing: the install step installs it";
        fs::remove_all(source);
    }

    const fs::path archive = root / "p.zip";
};

// The whole of one unzip, its steps logged; then unzips killed outright right after the first of its
// files was written, the middle one and the last one, and instead of the step by which its folder
// takes the archive's name. After each kill the program starts again on the same home: Documents then
// holds the whole folder under the archive's name, or none, and nothing beside it; the person is told
// once of a folder taken away.
TEST_F(UnzipKilledTest, AKilledUnzipLeavesTheWholeFolderOrNone) {
    const std::vector<std::string> whole{"p", "p.zip"};
    const std::vector<std::string> none{"p.zip"};
    int run = 0;
    int naming = 0;
    {
        UnzipHome home(root / ("home-" + std::to_string(++run)), archive);
        ProgramProcess program(home.home(), root, {}, home.variables(0, 0));
        ASSERT_NO_FATAL_FAILURE(startUnzip(program));
        const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
        while (home.names() != whole || !home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the unzip did not end: " << ::testing::PrintToString(home.names()) << "\n" << program.errors();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(filesAt(home.documents() / "p") == archivedTree());
        program.signal(SIGKILL);
        program.waitForExit(kUnzipLimit);
        const auto steps = home.steps();
        for (const auto& step : steps) std::printf("%s\n", step.c_str());
        for (int i = 0; i < static_cast<int>(steps.size()); ++i)
            if (steps[i].find("/p.arriving-") != std::string::npos && steps[i].ends_with(" -> " + (home.documents() / "p").string()))
                naming = i + 1;
        ASSERT_GT(naming, 0) << "the folder took its name by no step logged";
    }
    struct Kill {
        const char* what;
        int afterFile;
        int atStep;
    };
    const Kill kills[] = {{"right after its first file was written", 1, 0},
                          {"right after its middle file was written", kFiles / 2, 0},
                          {"right after its last file was written", kFiles, 0},
                          {"instead of the step that gives its folder the archive's name", 0, naming}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(std::string("killed ") + kill.what);
        UnzipHome home(root / ("home-" + std::to_string(++run)), archive);
        bool growing = false;
        {
            ProgramProcess program(home.home(), root, {}, home.variables(kill.afterFile, kill.atStep));
            ASSERT_NO_FATAL_FAILURE(startUnzip(program));
            ASSERT_EQ(program.waitForExit(kUnzipLimit), 128 + SIGKILL) << "the unzip was not killed there";
            const auto left = home.names();
            growing = std::any_of(left.begin(), left.end(), [](const std::string& name) { return name.starts_with("p.arriving-"); });
            EXPECT_EQ(std::count(left.begin(), left.end(), "p"), 0) << "a partial folder under the archive's name";
        }
        EXPECT_TRUE(growing) << "no partial folder under a scratch name";

        ProgramProcess again(home.home(), root);
        const auto address = again.waitForPageAddress(kUnzipLimit);
        ASSERT_TRUE(address) << again.errors();
        PageDriver page(*address);
        const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
        while (!home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start did not settle the unzip";
            std::this_thread::sleep_for(20ms);
        }
        const auto names = home.names();
        ASSERT_TRUE(names == whole || names == none) << "left beside the archive: " << ::testing::PrintToString(names);
        // Compared whole: printing two trees of this size would bury the failure.
        if (names == whole) {
            const auto files = filesAt(home.documents() / "p");
            EXPECT_TRUE(files == archivedTree()) << "a partial folder under the archive's name: " << files.size() << " of " << kFiles << " files";
        }
        std::printf("killed %s: %s\n", kill.what, names == whole ? "the whole folder" : "a partial folder, taken away");
        if (names == none) {
            EXPECT_TRUE(page.waitFor([](const json& n) {
                return n.value("role", "") == "AlertView" &&
                       n.value("message", "").find("Unzipping \"p.zip\" was stopped before it was complete") != std::string::npos;
            }, kUnzipLimit)) << "the person was not told the partial folder was taken away";
        }
        again.signal(SIGTERM);
        EXPECT_TRUE(again.waitForExit(kUnzipLimit));
        EXPECT_EQ(again.sanitizerReport(), "");
    }
}

// An archive "Arc.zip" unzipped at the first level into the folder "Mid" it lies in, which stands and
// holds the person's "a.txt" (replaced), a folder "merged" (merged into) and "keep.txt"; the archive
// brings two folders of its own. The program runs with a library that logs each of its renames and
// removals in "Mid" and kills it outright at the step chosen.
const Tree kArchived{{"a.txt", "new a"}, {"c.txt", "c"}, {"sub/b.txt", "b"}, {"sub2/d.txt", "d"}, {"merged/n.txt", "n"}};
const Tree kBefore{{"a.txt", "the person's a"}, {"keep.txt", "k"}, {"merged/o.txt", "o"}};

class StepKilledHome {
public:
    StepKilledHome(fs::path home, BirthTimes birthTimes) : m_home(std::move(home)), m_birthTimes(birthTimes) {
        const auto source = m_home / "source";
        for (const auto& [path, bytes] : kArchived) writeText(source / path, bytes);
        const std::string zip = "cd '" + source.string() + "' && zip -qr '" + (mid() / "Arc.zip").string() + "' .";
        fs::create_directories(mid());
        EXPECT_EQ(std::system(zip.c_str()), 0) << "Info-ZIP's zip is missing: the install step installs it";
        fs::remove_all(source);
        for (const auto& [path, bytes] : kBefore) writeText(mid() / path, bytes);
        m_archive = readText(mid() / "Arc.zip");
    }
    const fs::path& home() const { return m_home; }
    fs::path mid() const { return m_home / "Documents" / "Mid"; }
    fs::path stepLog() const { return m_home / "steps.log"; }
    // The program's environment: its steps in "Mid" logged, killed at `killAt` (0: never), birth times hidden when asked.
    std::vector<std::string> variables(int killAt) const {
        std::string preload = VELT_KILL_AT_STEP_LIBRARY;
        if (m_birthTimes == BirthTimes::Hidden) preload += std::string(":") + VELT_HIDE_BIRTH_TIMES_LIBRARY;
        return {"LD_PRELOAD=" + preload, "VELT_STEPS_UNDER=" + mid().string(), "VELT_STEP_LOG=" + stepLog().string(),
                "VELT_KILL_AT_STEP=" + std::to_string(killAt)};
    }
    std::vector<std::string> steps() const { return stepsLoggedIn(stepLog()); }
    bool journalEmpty() const { return journalEmptyIn(m_home); }
    Tree files() const { return filesAt(mid()); }
    // Whether a scratch name of the unzip is left anywhere in "Mid".
    bool scratchLeft() const {
        for (const auto& entry : fs::recursive_directory_iterator(mid())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".arriving-") != std::string::npos || name.find(".replacing-") != std::string::npos) return true;
        }
        return false;
    }
    // What "Mid" holds with the whole archive in place, or none of it, with `theirs` saved since.
    Tree whole(const Tree& theirs) const {
        Tree tree = kBefore;
        for (const auto& [path, bytes] : kArchived) tree[path] = bytes;
        tree["Arc.zip"] = m_archive;
        for (const auto& [path, bytes] : theirs) tree[path] = bytes;
        return tree;
    }
    Tree none(const Tree& theirs) const {
        Tree tree = kBefore;
        tree["Arc.zip"] = m_archive;
        for (const auto& [path, bytes] : theirs) tree[path] = bytes;
        return tree;
    }
    // Opens "Mid" and answers the unzip question for "Arc.zip" with OK.
    static void startUnzip(ProgramProcess& program) {
        const auto address = program.waitForPageAddress(kUnzipLimit);
        ASSERT_TRUE(address) << program.errors();
        PageDriver page(*address);
        ASSERT_TRUE(page.tap("TableViewCell", "iPad", kUnzipLimit)) << page.describe();
        ASSERT_TRUE(page.tap("TableViewCell", "Mid", kUnzipLimit)) << page.describe();
        ASSERT_TRUE(page.tap("TableViewCell", "Arc.zip", kUnzipLimit)) << page.describe();
        ASSERT_TRUE(page.answerAlert("Do you want to UnZIP File", "OK", kUnzipLimit)) << page.describe();
    }
    // Starts the program, which settles what a stop left; gives what it told, once the record is gone.
    std::string settleAtStart(int killAt = 0) const {
        ProgramProcess program(m_home, m_home, {}, variables(killAt));
        const auto address = program.waitForPageAddress(kUnzipLimit);
        if (killAt > 0) {
            EXPECT_EQ(program.waitForExit(kUnzipLimit), 128 + SIGKILL) << "the start was not killed at step " << killAt;
            return {};
        }
        EXPECT_TRUE(address) << program.errors();
        if (!address) return {};
        PageDriver page(*address);
        std::string told;
        const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
        while (!journalEmpty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(journalEmpty()) << "the start did not settle the unzip";
        page.waitFor([&](const json& n) {
            if (n.value("role", "") != "AlertView" || n.value("message", "").find("Unzipping") == std::string::npos) return false;
            told = n.value("message", "");
            return true;
        }, kUnzipLimit);
        program.signal(SIGTERM);
        EXPECT_TRUE(program.waitForExit(kUnzipLimit));
        EXPECT_EQ(program.sanitizerReport(), "");
        return told;
    }

private:
    fs::path m_home;
    BirthTimes m_birthTimes;
    std::string m_archive;
};

// Runs the unzip killed at step `killAt` of its placement; false when it was not killed there.
bool unzipKilledAt(const StepKilledHome& home, int killAt) {
    ProgramProcess program(home.home(), home.home(), {}, home.variables(killAt));
    StepKilledHome::startUnzip(program);
    return !::testing::Test::HasFatalFailure() && program.waitForExit(kUnzipLimit) == 128 + SIGKILL;
}

// Whether a logged step renames an item out of the scratch folder into "Mid".
bool placesAnItem(const std::string& step) {
    const auto arrow = step.find(" -> ");
    return arrow != std::string::npos && step.find(".arriving-") < arrow && step.find(".arriving-", arrow) == std::string::npos;
}

const char* const kFinished = "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\".";

// Two suites, each on both file systems, so that their four cases run side by side.
class UnzipPlacementKilledTest : public ProgramTest, public ::testing::WithParamInterface<BirthTimes> {};
class UnzipTakeBackKilledTest : public ProgramTest, public ::testing::WithParamInterface<BirthTimes> {};

// The unzip whole once, its steps logged; then killed outright at each step of its placement (the
// person's "a.txt" set aside, each item moved, the old "a.txt" removed, the scratch folder removed),
// the person saving "mine.txt" into each folder placed before the restart. The next start finishes
// the placement: the whole tree stands, with nothing of the person's lost and nothing of the unzip
// beside it, and it says so.
TEST_P(UnzipPlacementKilledTest, TheNextStartFinishesAPlacementKilledAtAnyStep) {
    int run = 0;
    std::vector<std::string> steps;
    {
        StepKilledHome home(root / ("home-" + std::to_string(++run)), GetParam());
        {
            ProgramProcess program(home.home(), root, {}, home.variables(0));
            ASSERT_NO_FATAL_FAILURE(StepKilledHome::startUnzip(program));
            const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
            while (home.files() != home.whole({})) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the unzip did not end\n" << program.errors();
                std::this_thread::sleep_for(20ms);
            }
            while (!home.journalEmpty() || home.scratchLeft()) std::this_thread::sleep_for(20ms);
            program.signal(SIGKILL);
            program.waitForExit(kUnzipLimit);
        }
        steps = home.steps();
        for (const auto& step : steps) std::printf("%s\n", step.c_str());
        ASSERT_GE(steps.size(), 7u) << "the placement took fewer steps than it has items";
    }
    for (int killAt = 1; killAt <= static_cast<int>(steps.size()); ++killAt) {
        SCOPED_TRACE("killed instead of step " + steps[killAt - 1]);
        StepKilledHome home(root / ("home-" + std::to_string(++run)), GetParam());
        ASSERT_TRUE(unzipKilledAt(home, killAt));
        Tree theirs;
        for (const char* folder : {"sub", "sub2", "merged"}) {
            if (!fs::is_directory(home.mid() / folder)) continue;
            theirs[std::string(folder) + "/mine.txt"] = "saved after the stop";
            writeText(home.mid() / folder / "mine.txt", "saved after the stop");
        }
        const std::string told = home.settleAtStart();
        EXPECT_EQ(home.files(), home.whole(theirs));
        EXPECT_FALSE(home.scratchLeft());
        EXPECT_EQ(told, kFinished);
    }
}

// The same unzip killed before its last item took its name; before the restart the person saves
// "mine.txt" into one of the unzip's folders placed, and puts an item of the other kind where that
// last item goes. The next start takes the unzip back, and is killed at each step of that take-back;
// the start after it ends it: none of the archive stands, the person's "a.txt" is back, what the
// person saved and made stays, and the start says so, naming it.
TEST_P(UnzipTakeBackKilledTest, ATakeBackKilledAtAnyStepKeepsWhatThePersonSaved) {
    int run = 0;
    int lastPlacement = 0;
    std::vector<std::string> takeBack;
    // What the person does between the stop and the restart, and what it leaves: the item the stop
    // kept from its name (the order of a folder's entries is the file system's) finds one of the other
    // kind there, and the person's "mine.txt" goes into a folder the unzip placed.
    std::string last;
    const auto meddle = [&](const StepKilledHome& home) {
        last.clear();
        for (const auto& [path, bytes] : kArchived) {
            const fs::path placed = home.mid() / path;
            const bool isInPlace = fs::exists(placed) && readText(placed) == bytes;
            const std::string top = path.starts_with("sub") ? path.substr(0, path.find('/')) : path;
            if (!isInPlace && last.empty()) last = top;
        }
        EXPECT_FALSE(last.empty()) << "every item was in place";
        Tree theirs;
        const std::string into = last == "sub" ? "sub2" : "sub";
        writeText(home.mid() / into / "mine.txt", "saved after the stop");
        theirs[into + "/mine.txt"] = "saved after the stop";
        if (kArchived.contains(last)) {
            writeText(home.mid() / last / "x.txt", "a folder where the archive has a file");
            theirs[last + "/x.txt"] = "a folder where the archive has a file";
        } else {
            writeText(home.mid() / last, "a file where the archive has a folder");
            theirs[last] = "a file where the archive has a folder";
        }
        return theirs;
    };
    // None of the archive: the person's "a.txt" back under its name, or beside the item now in its way.
    const auto none = [&](const StepKilledHome& home, const Tree& theirs) {
        Tree tree = home.none(theirs);
        if (last == "a.txt") {
            tree.erase("a.txt");
            tree["a (old).txt"] = "the person's a";
        }
        return tree;
    };
    {
        // Where the placement's last move is, measured on a run left to end.
        StepKilledHome home(root / ("home-" + std::to_string(++run)), GetParam());
        {
            ProgramProcess program(home.home(), root, {}, home.variables(0));
            ASSERT_NO_FATAL_FAILURE(StepKilledHome::startUnzip(program));
            const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
            while (!home.journalEmpty() || home.files() != home.whole({})) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the unzip did not end";
                std::this_thread::sleep_for(20ms);
            }
        }
        const auto steps = home.steps();
        for (int i = 0; i < static_cast<int>(steps.size()); ++i)
            if (placesAnItem(steps[i])) lastPlacement = i + 1;
        ASSERT_GT(lastPlacement, 0);
    }
    {
        StepKilledHome home(root / ("home-" + std::to_string(++run)), GetParam());
        ASSERT_TRUE(unzipKilledAt(home, lastPlacement));
        const Tree theirs = meddle(home);
        fs::remove(home.stepLog());
        home.settleAtStart();
        takeBack = home.steps();
        for (const auto& step : takeBack) std::printf("take-back %s\n", step.c_str());
        ASSERT_FALSE(takeBack.empty());
        EXPECT_EQ(home.files(), none(home, theirs));
    }
    for (int killAt = 1; killAt <= static_cast<int>(takeBack.size()); ++killAt) {
        SCOPED_TRACE("killed instead of the take-back's step " + takeBack[killAt - 1]);
        StepKilledHome home(root / ("home-" + std::to_string(++run)), GetParam());
        ASSERT_TRUE(unzipKilledAt(home, lastPlacement));
        const Tree theirs = meddle(home);
        fs::remove(home.stepLog());
        home.settleAtStart(killAt);
        const std::string told = home.settleAtStart();
        EXPECT_EQ(home.files(), none(home, theirs));
        EXPECT_FALSE(home.scratchLeft());
        const std::string mine = (last == "sub" ? "sub2" : "sub") + std::string("/mine.txt");
        // The tree was whole when its take-back began, and none of it stands now.
        EXPECT_TRUE(told.starts_with("Unzipping \"Arc.zip\" was stopped after it was complete, while it was being taken back; "
                                     "nothing of it stands in \"Mid\" now.")) << told;
        EXPECT_EQ(told.find("\"a.txt\" as \"a (old).txt\", \"a.txt\""), std::string::npos) << "told twice: " << told;
        EXPECT_TRUE(told.ends_with(" What was saved or changed there since was left as it is: \"" + mine + "\".")) << told;
        EXPECT_EQ(told.find("(old)") != std::string::npos, last == "a.txt") << told;
    }
}

INSTANTIATE_TEST_SUITE_P(BirthTimesShown, UnzipPlacementKilledTest, ::testing::Values(BirthTimes::Shown));
INSTANTIATE_TEST_SUITE_P(BirthTimesHidden, UnzipPlacementKilledTest, ::testing::Values(BirthTimes::Hidden));
INSTANTIATE_TEST_SUITE_P(BirthTimesShown, UnzipTakeBackKilledTest, ::testing::Values(BirthTimes::Shown));
INSTANTIATE_TEST_SUITE_P(BirthTimesHidden, UnzipTakeBackKilledTest, ::testing::Values(BirthTimes::Hidden));

}  // namespace
}  // namespace velt::testing
