#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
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

// A few hundred files, some in folders, each of its own bytes.
Tree archivedTree() {
    Tree tree;
    for (int i = 0; i < kFiles; ++i) {
        std::string bytes;
        while (bytes.size() < 60000) bytes += "file " + std::to_string(i) + " line " + std::to_string(bytes.size()) + "\n";
        tree[(i % 3 == 0 ? "inner/" : "") + std::to_string(i) + ".txt"] = bytes;
    }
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

// A home whose Documents holds "p.zip" (its one-letter name unzips into a folder "p" at the top).
class UnzipHome {
public:
    explicit UnzipHome(fs::path home) : m_home(std::move(home)) {
        const auto source = m_home / "source";
        for (const auto& [path, bytes] : archivedTree()) writeText(source / path, bytes);
        fs::create_directories(documents());
        const std::string zip = "cd '" + source.string() + "' && zip -qr '" + (documents() / "p.zip").string() + "' .";
        EXPECT_EQ(std::system(zip.c_str()), 0) << "Info-ZIP's zip is missing: the install step installs it";
        fs::remove_all(source);
    }
    const fs::path& home() const { return m_home; }
    fs::path documents() const { return m_home / "Documents"; }
    bool journalEmpty() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_home / "Library" / "Replaces", ec))
            if (entry.path().extension() == ".json") return false;
        return true;
    }
    // What Documents holds of the archive and its folder (the program puts its own first files beside them).
    bool growing() const {
        const auto all = names();
        return std::any_of(all.begin(), all.end(), [](const std::string& name) { return name.starts_with("p.arriving-"); });
    }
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

using UnzipKilledTest = ProgramTest;

// The whole of one unzip, then unzips killed outright at seeded moments spread over its length from
// the moment its folder begins.
// After each kill the program starts again on the same home: Documents then holds the whole folder
// under the archive's name, or none, and nothing beside it; the person is told once of a folder
// taken away.
TEST_F(UnzipKilledTest, AKilledUnzipLeavesTheWholeFolderOrNone) {
    const unsigned seed = std::random_device{}();
    std::printf("UnzipKilledTest seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<std::string> whole{"p", "p.zip"};
    const std::vector<std::string> none{"p.zip"};
    int run = 0;
    std::chrono::milliseconds length{};
    {
        UnzipHome home(root / ("home-" + std::to_string(++run)));
        ProgramProcess program(home.home(), root);
        ASSERT_NO_FATAL_FAILURE(startUnzip(program));
        auto pressed = std::chrono::steady_clock::now();
        while (!home.growing() && home.names() != whole) {
            ASSERT_LT(std::chrono::steady_clock::now(), pressed + kUnzipLimit) << "the unzip did not begin";
            std::this_thread::sleep_for(1ms);
        }
        pressed = std::chrono::steady_clock::now();
        // Until the folder takes its name: a kill after that only leaves its record to forget.
        while (home.names() != whole) {
            ASSERT_LT(std::chrono::steady_clock::now(), pressed + kUnzipLimit)
                << "the unzip did not end: " << ::testing::PrintToString(home.names()) << "\n" << program.errors();
            std::this_thread::sleep_for(10ms);
        }
        length = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
        while (!home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), pressed + kUnzipLimit) << "the unzip's record stayed";
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(filesAt(home.documents() / "p") == archivedTree());
        program.signal(SIGKILL);
        program.waitForExit(kUnzipLimit);
    }
    std::printf("a whole unzip took %lld ms from its folder's start\n", static_cast<long long>(length.count()));
    for (int kill = 0; kill < 4; ++kill) {
        std::uniform_int_distribution<long long> within(0, length.count());
        const std::chrono::milliseconds after{within(random)};
        SCOPED_TRACE("killed " + std::to_string(after.count()) + " ms after the folder began");
        UnzipHome home(root / ("home-" + std::to_string(++run)));
        bool growing = false;
        {
            ProgramProcess program(home.home(), root);
            ASSERT_NO_FATAL_FAILURE(startUnzip(program));
            const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
            while (!home.growing() && home.names() != whole) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the unzip did not begin";
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(after);
            program.signal(SIGKILL);
            ASSERT_TRUE(program.waitForExit(kUnzipLimit));
            for (const auto& name : home.names()) growing = growing || name.starts_with("p.arriving-");
        }
        EXPECT_TRUE(home.names() == whole || home.names() == none || growing) << "a partial folder under the archive's name";

        ProgramProcess again(home.home(), root);
        const auto address = again.waitForPageAddress(kUnzipLimit);
        ASSERT_TRUE(address) << again.errors();
        PageDriver page(*address);
        const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
        while (!home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start did not settle the unzip";
            std::this_thread::sleep_for(50ms);
        }
        const auto names = home.names();
        ASSERT_TRUE(names == whole || names == none) << "left beside the archive: " << ::testing::PrintToString(names);
        // Compared whole: printing two trees of this size would bury the failure.
        if (names == whole) {
            const auto files = filesAt(home.documents() / "p");
            EXPECT_TRUE(files == archivedTree()) << "a partial folder under the archive's name: " << files.size() << " of " << kFiles << " files";
        }
        std::printf("killed %lld ms after the folder began: %s\n", static_cast<long long>(after.count()),
                    names == whole ? "the whole folder" : growing ? "a partial folder, taken away" : "nothing begun");
        if (growing && names == none) {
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

// An archive "Arc.zip" whose tree the levels write into a folder that stands: the Documents root, or
// the folder "Mid" shown at the first level. It holds the tree under one top folder "Arc", or loose.
enum class Where { Root, MiddleLevel };
enum class Shape { OneTopFolder, LooseFiles };

struct SpreadCase {
    Where where;
    Shape shape;
    BirthTimes birthTimes;
};

std::string spreadCaseName(const SpreadCase& spread) {
    return std::string(spread.where == Where::Root ? "Root" : "MiddleLevel") +
           (spread.shape == Shape::OneTopFolder ? "OneTopFolder" : "LooseFiles") + birthTimesName(spread.birthTimes);
}

void PrintTo(const SpreadCase& spread, std::ostream* out) { *out << spreadCaseName(spread); }

class SpreadUnzipHome {
public:
    SpreadUnzipHome(fs::path home, const SpreadCase& spread) : m_home(std::move(home)), m_spread(spread) {
        const auto source = m_home / "source";
        for (const auto& [path, bytes] : expected()) writeText(source / path, bytes);
        fs::create_directories(folder());
        const std::string zip = "cd '" + source.string() + "' && zip -qr '" + (folder() / "Arc.zip").string() + "' .";
        EXPECT_EQ(std::system(zip.c_str()), 0) << "Info-ZIP's zip is missing: the install step installs it";
        fs::remove_all(source);
    }
    const fs::path& home() const { return m_home; }
    fs::path folder() const { return m_spread.where == Where::Root ? m_home / "Documents" : m_home / "Documents" / "Mid"; }
    // The archive's tree as it should stand in the folder.
    Tree expected() const {
        if (m_spread.shape == Shape::LooseFiles) return archivedTree();
        Tree tree;
        for (const auto& [path, bytes] : archivedTree()) tree["Arc/" + path] = bytes;
        return tree;
    }
    // What of the archive's tree the folder holds under the tree's own names.
    Tree arrived() const {
        Tree tree;
        for (const auto& [path, bytes] : expected())
            if (fs::exists(folder() / path)) tree[path] = readText(folder() / path);
        return tree;
    }
    // Whether anything of the unzip is there yet, under the scratch name or the tree's own (cheap to ask often).
    // Whether any item of the tree's top stands under its name, files or none.
    bool anyTopItem() const {
        for (const auto& [path, bytes] : expected())
            if (fs::exists(fs::symlink_status(folder() / path.substr(0, path.find('/'))))) return true;
        return false;
    }
    bool begun() const {
        return growing() || fs::exists(folder() / (m_spread.shape == Shape::OneTopFolder ? "Arc" : "1.txt"));
    }
    bool growing() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder(), ec))
            if (entry.path().filename().string().starts_with("Arc.zip.arriving-")) return true;
        return false;
    }
    bool journalEmpty() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_home / "Library" / "Replaces", ec))
            if (entry.path().extension() == ".json") return false;
        return true;
    }
    // The program's own environment for this case: a file system without birth times is stood in for.
    std::vector<std::string> variables() const {
        if (m_spread.birthTimes == BirthTimes::Shown) return {};
        return {std::string("LD_PRELOAD=") + VELT_HIDE_BIRTH_TIMES_LIBRARY};
    }
    // Opens the folder and answers the unzip question for "Arc.zip" with OK.
    void startUnzip(ProgramProcess& program) const {
        const auto address = program.waitForPageAddress(kUnzipLimit);
        ASSERT_TRUE(address) << program.errors();
        PageDriver page(*address);
        ASSERT_TRUE(page.tap("TableViewCell", "iPad", kUnzipLimit)) << page.describe();
        if (m_spread.where == Where::MiddleLevel) ASSERT_TRUE(page.tap("TableViewCell", "Mid", kUnzipLimit)) << page.describe();
        ASSERT_TRUE(page.tap("TableViewCell", "Arc.zip", kUnzipLimit)) << page.describe();
        ASSERT_TRUE(page.answerAlert("Do you want to UnZIP File", "OK", kUnzipLimit)) << page.describe();
    }

private:
    fs::path m_home;
    SpreadCase m_spread;
};

class SpreadUnzipKilledTest : public ProgramTest, public ::testing::WithParamInterface<SpreadCase> {};

// An unzip into a folder that stands, at the root and at a middle level, of one top folder and of
// loose files, on a file system with and without birth times: once whole, and then killed outright
// at seeded moments over its length. After each kill the next start leaves the whole tree under its
// names, or none of it, and nothing of the unzip beside it, and says which when it had begun.
TEST_P(SpreadUnzipKilledTest, AKilledUnzipLeavesTheWholeTreeOrNone) {
    const SpreadCase spread = GetParam();
    const unsigned seed = std::random_device{}();
    std::printf("SpreadUnzipKilledTest seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int run = 0;
    std::chrono::milliseconds length{};
    {
        SpreadUnzipHome home(root / ("home-" + std::to_string(++run)), spread);
        ProgramProcess program(home.home(), root, {}, home.variables());
        ASSERT_NO_FATAL_FAILURE(home.startUnzip(program));
        auto pressed = std::chrono::steady_clock::now();
        while (!home.begun()) {
            ASSERT_LT(std::chrono::steady_clock::now(), pressed + kUnzipLimit) << "the unzip did not begin";
            std::this_thread::sleep_for(1ms);
        }
        pressed = std::chrono::steady_clock::now();
        while (home.growing() || !home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), pressed + kUnzipLimit) << "the unzip did not end\n" << program.errors();
            std::this_thread::sleep_for(10ms);
        }
        length = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
        EXPECT_TRUE(home.arrived() == home.expected()) << "a whole unzip left " << home.arrived().size() << " of " << kFiles << " files";
        program.signal(SIGKILL);
        program.waitForExit(kUnzipLimit);
    }
    for (int kill = 0; kill < 2; ++kill) {
        std::uniform_int_distribution<long long> within(0, length.count());
        const std::chrono::milliseconds after{within(random)};
        SCOPED_TRACE("killed " + std::to_string(after.count()) + " ms after the unzip began");
        SpreadUnzipHome home(root / ("home-" + std::to_string(++run)), spread);
        bool growing = false;
        {
            ProgramProcess program(home.home(), root, {}, home.variables());
            ASSERT_NO_FATAL_FAILURE(home.startUnzip(program));
            const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
            while (!home.begun()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the unzip did not begin";
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(after);
            program.signal(SIGKILL);
            ASSERT_TRUE(program.waitForExit(kUnzipLimit));
            growing = home.growing();
        }

        ProgramProcess again(home.home(), root, {}, home.variables());
        const auto address = again.waitForPageAddress(kUnzipLimit);
        ASSERT_TRUE(address) << again.errors();
        PageDriver page(*address);
        const auto deadline = std::chrono::steady_clock::now() + kUnzipLimit;
        while (!home.journalEmpty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start did not settle the unzip";
            std::this_thread::sleep_for(50ms);
        }
        const Tree arrived = home.arrived();
        const bool whole = arrived == home.expected();
        // Compared whole: printing two trees of this size would bury the failure.
        ASSERT_TRUE(whole || arrived.empty()) << "a partial tree under the archive's names: " << arrived.size() << " of " << kFiles << " files";
        EXPECT_TRUE(whole || !home.anyTopItem()) << "an empty folder of the tree was left under its name";
        EXPECT_FALSE(home.growing()) << "the unzip's scratch folder was left";
        std::printf("killed %lld ms after the unzip began: %s\n", static_cast<long long>(after.count()),
                    whole ? (growing ? "finished by the next start" : "the whole tree") : growing ? "taken away" : "nothing begun");
        if (growing) {
            const std::string told = whole ? "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \""
                                           : "Unzipping \"Arc.zip\" was stopped before it was complete; what had arrived has been taken away.";
            EXPECT_TRUE(page.waitFor([&](const json& n) {
                return n.value("role", "") == "AlertView" && n.value("message", "").find(told) != std::string::npos;
            }, kUnzipLimit)) << "the next start did not say: " << told;
        }
        again.signal(SIGTERM);
        EXPECT_TRUE(again.waitForExit(kUnzipLimit));
        EXPECT_EQ(again.sanitizerReport(), "");
    }
}

// Each place, shape and file system, and each two of them together, once: the unzip's steps do not
// depend on all three at once, and each case starts the program five times. One instantiation each,
// so that the cases run side by side.
INSTANTIATE_TEST_SUITE_P(RootOneTopFolderBirthTimesShown, SpreadUnzipKilledTest,
                         ::testing::Values(SpreadCase{Where::Root, Shape::OneTopFolder, BirthTimes::Shown}));
INSTANTIATE_TEST_SUITE_P(RootLooseFilesBirthTimesHidden, SpreadUnzipKilledTest,
                         ::testing::Values(SpreadCase{Where::Root, Shape::LooseFiles, BirthTimes::Hidden}));
INSTANTIATE_TEST_SUITE_P(MiddleLevelOneTopFolderBirthTimesHidden, SpreadUnzipKilledTest,
                         ::testing::Values(SpreadCase{Where::MiddleLevel, Shape::OneTopFolder, BirthTimes::Hidden}));
INSTANTIATE_TEST_SUITE_P(MiddleLevelLooseFilesBirthTimesShown, SpreadUnzipKilledTest,
                         ::testing::Values(SpreadCase{Where::MiddleLevel, Shape::LooseFiles, BirthTimes::Shown}));

}  // namespace
}  // namespace velt::testing
