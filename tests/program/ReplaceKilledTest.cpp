#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <thread>

#include "EmulatedCloudHome.h"
#include "PageDriver.h"
#include "ProgramProcess.h"
#include "platform/foundation/Json.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;

// Generous, since a sanitizer build starts and answers several times slower.
constexpr auto kReplaceLimit = 60s;

enum class Place { Device, Dropbox, GoogleDrive };

struct Direction {
    const char* name;
    Place source;
    Place destination;
    // The storage menu's row of the source, and the transfer screen's button of the destination.
    const char* sourceRow;
    const char* destinationButton;
    // The emulated request that carries a file's content on its way.
    const char* carriesFile;
};

constexpr Direction kDirections[] = {
    {"device to Dropbox", Place::Device, Place::Dropbox, "iPad", "Dropbox", "files/upload"},
    {"Dropbox to device", Place::Dropbox, Place::Device, "Dropbox", "On Ipad", "files/download"},
    {"Google Drive to Dropbox", Place::GoogleDrive, Place::Dropbox, "GoogleDrive", "Dropbox", "files/upload"},
};

void PrintTo(const Direction& direction, std::ostream* out) { *out << direction.name; }

// Enough files that the copy takes a while to stop in, few enough to keep the run short.
Tree newTree() {
    Tree tree;
    for (int i = 0; i < 12; ++i) tree["new-" + std::to_string(i) + ".txt"] = "new file " + std::to_string(i) + "\n";
    for (int i = 0; i < 12; ++i) tree["inner/deep-" + std::to_string(i) + ".txt"] = "new deep file " + std::to_string(i) + "\n";
    return tree;
}

Tree oldTree() {
    return {{"old.txt", "the old tree\n"}, {"inner/old-deep.txt", "deep in the old tree\n"}, {"keep/kept.txt", "kept\n"}};
}

// Every file below `folder` by its path below it; an empty folder as "<path>/".
Tree treeAt(const fs::path& folder) {
    Tree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().lexically_relative(folder).generic_string();
        // Read while the program may still change the folder: an entry that goes meanwhile is skipped.
        std::error_code entryError;
        if (it->is_directory(entryError)) {
            if (fs::is_empty(it->path(), entryError) && !entryError) tree[path + "/"] = "";
        } else {
            tree[path] = readText(it->path());
        }
    }
    return tree;
}

// A home whose Dropbox and Google Drive are signed in to the emulated clouds, as a person's would be
// after the sign-in, with the new tree at the source and the old one at the destination.
class KilledReplaceHome {
public:
    KilledReplaceHome(fs::path home, const Direction& direction) : m_home(std::move(home)), m_direction(direction) {
        signInToEmulatedCloud(m_home, "VeltFiles: Dropbox", "sl.killed-replace", emulator() / "dropbox" / "state" / "tokens.json");
        signInToEmulatedCloud(m_home, "VeltFiles: Google Drive", "ya29.killed-replace", emulator() / "gdrive" / "oauth.json");
        fs::create_directories(emulator() / "dropbox" / "files");
        fs::create_directories(m_home / "Documents");
        json driveItems = json::array({folderItem("seedroot", "My Drive", "")});
        if (direction.source == Place::GoogleDrive) {
            driveItems.push_back(folderItem("seedshared", "Shared", "seedroot"));
            driveItems.push_back(folderItem("seedinner", "inner", "seedshared"));
            int n = 0;
            for (const auto& [path, bytes] : newTree()) {
                const bool inner = path.starts_with("inner/");
                const std::string id = "seedfile" + std::to_string(++n);
                driveItems.push_back({{"id", id},
                                      {"name", inner ? path.substr(6) : path},
                                      {"mimeType", "text/plain"},
                                      {"parents", {inner ? "seedinner" : "seedshared"}},
                                      {"createdTime", "2026-01-01T00:00:00.000Z"},
                                      {"modifiedTime", "2026-01-01T00:00:00.000Z"},
                                      {"size", bytes.size()}});
                writeText(emulator() / "gdrive" / "blobs" / id, bytes);
            }
        } else {
            for (const auto& [path, bytes] : newTree()) writeText(sourceFolder() / path, bytes);
        }
        fs::create_directories(emulator() / "gdrive" / "blobs");
        writeText(emulator() / "gdrive" / "index.json", json{{"rootId", "seedroot"}, {"items", driveItems}}.dump());
        for (const auto& [path, bytes] : oldTree()) writeText(target() / "Shared" / path, bytes);
    }

    // The destination folder that holds "Shared".
    fs::path target() const {
        return m_direction.destination == Place::Device ? m_home / "Documents" / "Target" : emulator() / "dropbox" / "files" / "Target";
    }
    bool journalEmpty() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_home / "Library" / "Replaces", ec))
            if (entry.path().extension() == ".json") return false;
        return true;
    }
    const fs::path& home() const { return m_home; }
    std::vector<std::string> namesAtTarget() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(target())) names.push_back(entry.path().filename().string());
        return names;
    }
    // Whether the replace's new tree has begun to grow beside the old one.
    bool newTreeGrowing() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(target(), ec))
            if (entry.path().filename().string().find(".arriving-") != std::string::npos) return true;
        return false;
    }

private:
    fs::path emulator() const { return emulatedCloudsIn(m_home); }
    fs::path sourceFolder() const {
        return m_direction.source == Place::Device ? m_home / "Documents" / "Shared" : emulator() / "dropbox" / "files" / "Shared";
    }
    static json folderItem(const std::string& id, const std::string& name, const std::string& parent) {
        return {{"id", id},
                {"name", name},
                {"mimeType", "application/vnd.google-apps.folder"},
                {"parents", parent.empty() ? json::array() : json::array({parent})},
                {"createdTime", "2026-01-01T00:00:00.000Z"},
                {"modifiedTime", "2026-01-01T00:00:00.000Z"}};
    }
    fs::path m_home;
    Direction m_direction;
};

// The program started again on the home has settled the replace it found recorded.
void waitUntilSettled(const KilledReplaceHome& home) {
    const auto deadline = std::chrono::steady_clock::now() + kReplaceLimit;
    while (!home.journalEmpty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start did not settle the replace";
        std::this_thread::sleep_for(50ms);
    }
}

class ReplaceKilledTest : public ProgramTest, public ::testing::WithParamInterface<Direction> {
protected:
    // Starts the program and, as a person on its page would, copies the source's "Shared" into the
    // destination's "Target" and says "YES" to replacing the "Shared" there. Returns when "YES" was pressed.
    void startReplace(ProgramProcess& program, const Direction& direction) {
        const auto address = program.waitForPageAddress(kReplaceLimit);
        ASSERT_TRUE(address) << program.errors();
        PageDriver page(*address);
        ASSERT_TRUE(page.tap("TableViewCell", direction.sourceRow, kReplaceLimit)) << "no storage row " << direction.sourceRow;
        ASSERT_TRUE(page.waitFor([](const json& n) { return n.value("role", "") == "TableViewCell" && PageDriver::reads(n, "Shared"); }, kReplaceLimit));
        ASSERT_TRUE(page.tap("BarButtonItem", "Edit", kReplaceLimit));
        ASSERT_TRUE(page.tap("TableViewCell", "Shared", kReplaceLimit));
        ASSERT_TRUE(page.tap("Button", "Copy", kReplaceLimit)) << page.describe();
        ASSERT_TRUE(page.tap("Button", direction.destinationButton, kReplaceLimit)) << page.describe();
        ASSERT_TRUE(page.tap("TableViewCell", "Target", kReplaceLimit)) << page.describe();
        // Until Target's listing is in, the screen says it is still loading and sends nothing.
        for (int attempt = 0;; ++attempt) {
            ASSERT_LT(attempt, 20) << "the replace question never came";
            ASSERT_TRUE(page.tap("Button", "Copy Here", kReplaceLimit));
            const auto asked = page.waitFor([](const json& n) { return n.value("role", "") == "AlertView"; }, kReplaceLimit);
            ASSERT_TRUE(asked);
            if (asked->value("message", "").find("Do you want to replace it?") != std::string::npos) break;
            ASSERT_TRUE(page.answerAlert(asked->value("message", ""), "OK", kReplaceLimit));
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_TRUE(page.answerAlert("Do you want to replace it?", "YES", kReplaceLimit));
    }
};

// The whole of one replace, then replaces killed outright at seeded moments spread over that
// length. After each kill the program starts again on the same home: the destination then holds
// exactly the whole old tree or the whole new one under "Shared" and nothing beside it, and the person
// is told when the old one was put back.
TEST_P(ReplaceKilledTest, AKilledFolderReplaceLeavesTheWholeOldOrTheWholeNewTree) {
    const unsigned seed = std::random_device{}();
    std::printf("ReplaceKilledTest seed %u\n", seed);
    std::mt19937 random(seed);
    int run = 0;
    const Direction& direction = GetParam();
    SCOPED_TRACE(std::string(direction.name) + ", seed " + std::to_string(seed));
    // Unstopped: how long a whole replace takes here, and that it ends with the new tree alone.
    std::chrono::milliseconds whole{};
    {
        KilledReplaceHome home(root / ("home-" + std::to_string(++run)), direction);
        ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
        ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
        const auto pressed = std::chrono::steady_clock::now();
        const auto deadline = pressed + kReplaceLimit;
        while (!(treeAt(home.target() / "Shared") == newTree() && home.journalEmpty() && treeAt(home.target()).size() == newTree().size())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the replace did not end";
            std::this_thread::sleep_for(20ms);
        }
        whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
        program.signal(SIGKILL);
        program.waitForExit(kReplaceLimit);
    }
    std::printf("%s: a whole replace took %lld ms\n", direction.name, static_cast<long long>(whole.count()));
    // A kill in each third of the replace's length, each at a seeded moment within it.
    for (int third = 0; third < 3; ++third) {
        std::uniform_int_distribution<long long> within(whole.count() * third / 3, whole.count() * (third + 1) / 3);
        const std::chrono::milliseconds after{within(random)};
        SCOPED_TRACE("killed " + std::to_string(after.count()) + " ms after YES");
        KilledReplaceHome home(root / ("home-" + std::to_string(++run)), direction);
        {
            ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
            ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
            std::this_thread::sleep_for(after);
            program.signal(SIGKILL);
            ASSERT_TRUE(program.waitForExit(kReplaceLimit));
        }
        const Tree leftByKill = treeAt(home.target());
        Tree oldUnderName;
        for (const auto& [path, bytes] : oldTree()) oldUnderName["Shared/" + path] = bytes;
        const bool touched = leftByKill != oldUnderName;

        ProgramProcess again(home.home(), root, {"--clouds", "emulated"});
        const auto address = again.waitForPageAddress(kReplaceLimit);
        ASSERT_TRUE(address) << again.errors();
        PageDriver page(*address);
        ASSERT_NO_FATAL_FAILURE(waitUntilSettled(home));
        EXPECT_EQ(home.namesAtTarget(), std::vector<std::string>{"Shared"}) << "something was left beside it";
        const Tree settled = treeAt(home.target() / "Shared");
        const bool isOld = settled == oldTree();
        EXPECT_TRUE(isOld || settled == newTree()) << "neither the whole old tree nor the whole new one: " << settled.size() << " files";
        std::printf("%s, killed %lld ms after YES: %s, settled to the %s tree\n", direction.name,
                    static_cast<long long>(after.count()), touched ? "the folder was changed" : "the folder was untouched",
                    isOld ? "old" : "new");
        if (isOld && touched) {
            EXPECT_TRUE(page.waitFor([](const json& n) {
                return n.value("role", "") == "AlertView" && n.value("message", "").find("has been put back") != std::string::npos;
            }, kReplaceLimit)) << "the person was not told the old tree was put back";
        }
        again.signal(SIGTERM);
        EXPECT_TRUE(again.waitForExit(kReplaceLimit));
        EXPECT_EQ(again.sanitizerReport(), "");
    }
}

// Stopped as by Ctrl-C while the replace's files are held on their way: the program ends with status 0
// and no sanitizer report (nothing of the run is left holding itself), and the stop takes no step of
// the replace: the old tree stays whole under its name and the record stays for the next start, which
// puts the old tree back.
TEST_P(ReplaceKilledTest, AStopWhileFilesAreOnTheirWayEndsCleanlyAndLeavesTheReplaceToTheNextStart) {
    const Direction& direction = GetParam();
    KilledReplaceHome home(root / "home", direction);
    {
        ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
        ASSERT_TRUE(program.waitForPageAddress(kReplaceLimit)) << program.errors();
        ASSERT_TRUE(holdEmulatedRequests(home.home(), direction.carriesFile));
        ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
        const auto deadline = std::chrono::steady_clock::now() + kReplaceLimit;
        while (!home.newTreeGrowing()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the new tree never began";
            std::this_thread::sleep_for(20ms);
        }
        program.signal(SIGTERM);
        const auto status = program.waitForExit(kReplaceLimit);
        ASSERT_TRUE(status) << "still running after the stop";
        EXPECT_EQ(*status, 0) << program.errors();
        EXPECT_EQ(program.sanitizerReport(), "");
    }
    EXPECT_EQ(treeAt(home.target() / "Shared"), oldTree());
    EXPECT_FALSE(home.journalEmpty()) << "the stop settled the replace";

    ProgramProcess again(home.home(), root, {"--clouds", "emulated"});
    ASSERT_TRUE(again.waitForPageAddress(kReplaceLimit)) << again.errors();
    ASSERT_NO_FATAL_FAILURE(waitUntilSettled(home));
    EXPECT_EQ(home.namesAtTarget(), std::vector<std::string>{"Shared"}) << "something was left beside it";
    EXPECT_EQ(treeAt(home.target() / "Shared"), oldTree());
    again.signal(SIGTERM);
    EXPECT_EQ(again.waitForExit(kReplaceLimit), std::optional<int>(0));
    EXPECT_EQ(again.sanitizerReport(), "");
}

// A suite for each direction, so that each is a test entry of its own and two cores share them.
INSTANTIATE_TEST_SUITE_P(DeviceToDropbox, ReplaceKilledTest, ::testing::Values(kDirections[0]));
INSTANTIATE_TEST_SUITE_P(DropboxToDevice, ReplaceKilledTest, ::testing::Values(kDirections[1]));
INSTANTIATE_TEST_SUITE_P(GoogleDriveToDropbox, ReplaceKilledTest, ::testing::Values(kDirections[2]));

}  // namespace
}  // namespace velt::testing
