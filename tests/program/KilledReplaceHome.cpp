/*
 * Builds a home where a folder "Shared" waits at a source and an older "Shared" stands in the
 * destination's "Target", drives the program's page to replace the one with the other, and reads
 * back from disk how far the replace came. A test constructs the home first, since the seeded
 * files and sign-ins must be there when the program starts, then has the replace started and polls
 * the destination's names or the records. The trees are plain maps from path to content, so what
 * is on disk can be compared with the seeded trees directly.
 */
#include "KilledReplaceHome.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "EmulatedCloudHome.h"
#include "PageDriver.h"
#include "platform/foundation/Json.h"

namespace velt::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

json folderItem(const std::string& id, const std::string& name, const std::string& parent) {
    // An empty `parent` gives an empty parents list, which marks the drive's root; any other
    // folder names exactly one parent.
    return {{"id", id},
            {"name", name},
            {"mimeType", "application/vnd.google-apps.folder"},
            {"parents", parent.empty() ? json::array() : json::array({parent})},
            {"createdTime", "2026-01-01T00:00:00.000Z"},
            {"modifiedTime", "2026-01-01T00:00:00.000Z"}};
}

// How many rows of `node` and what it holds read `text`.
std::size_t rowsReading(const json& node, const std::string& text) {
    // The node itself is counted first and its children are added by recursion, so rows of every
    // screen in the tree count, including those behind the front one.
    std::size_t rows = node.is_object() && node.value("role", "") == "TableViewCell" && PageDriver::reads(node, text) ? 1 : 0;
    if (node.is_object() && node.contains("children"))
        for (const auto& child : node["children"]) rows += rowsReading(child, text);
    return rows;
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup and prints a parameter by its name instead of
// its raw bytes.
void PrintTo(const Direction& direction, std::ostream* out) { *out << direction.name; }

// Twenty-four files, half at the top and half in "inner". Each content carries its file's number,
// so two files swapped on the way would show in a comparison.
Tree newTree() {
    Tree tree;
    for (int i = 0; i < 12; ++i) tree["new-" + std::to_string(i) + ".txt"] = "new file " + std::to_string(i) + "\n";
    for (int i = 0; i < 12; ++i) tree["inner/deep-" + std::to_string(i) + ".txt"] = "new deep file " + std::to_string(i) + "\n";
    return tree;
}

// Shares the folder "inner" with the new tree but no file path, so a mixture of the two trees
// equals neither of them.
Tree oldTree() {
    return {{"old.txt", "the old tree\n"}, {"inner/old-deep.txt", "deep in the old tree\n"}, {"keep/kept.txt", "kept\n"}};
}

Tree treeAt(const fs::path& folder) {
    Tree tree;
    std::error_code ec;
    // A folder that is missing or can't be opened yields an empty tree rather than an exception.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().lexically_relative(folder).generic_string();
        // Read while the program may still change the folder: an entry that goes meanwhile is skipped.
        std::error_code entryError;
        if (it->is_directory(entryError)) {
            // Only empty folders get an entry of their own; the others already show in the paths
            // of what they hold.
            if (fs::is_empty(it->path(), entryError) && !entryError) tree[path + "/"] = "";
        } else {
            tree[path] = readText(it->path());
        }
    }
    return tree;
}

KilledReplaceHome::KilledReplaceHome(fs::path home, const Direction& direction)
    : KilledReplaceHome(std::move(home), std::vector<Direction>{direction}) {}

// `directions` must not be empty: its first element becomes the direction that `target()` uses
// without an argument.
KilledReplaceHome::KilledReplaceHome(fs::path home, const std::vector<Direction>& directions)
    : m_home(std::move(home)), m_direction(directions.front()) {
    signInToEmulatedCloud(m_home, "VeltFiles: Dropbox", "sl.killed-replace", emulator() / "dropbox" / "state" / "tokens.json");
    signInToEmulatedCloud(m_home, "VeltFiles: Google Drive", "ya29.killed-replace", emulator() / "gdrive" / "oauth.json");
    fs::create_directories(emulator() / "dropbox" / "files");
    fs::create_directories(m_home / "Documents");
    json driveItems = json::array({folderItem("seedroot", "My Drive", "")});
    for (const Direction& direction : directions) {
        // Drive's tree is not laid out as folders on disk: the index links items by parent id, and
        // each content is a blob named by its file's id.
        if (direction.source == Place::GoogleDrive) {
            driveItems.push_back(folderItem("seedshared", "Shared", "seedroot"));
            driveItems.push_back(folderItem("seedinner", "inner", "seedshared"));
            int n = 0;
            for (const auto& [path, bytes] : newTree()) {
                const bool inner = path.starts_with("inner/");
                // Ids follow the map's sorted order from 1: "inner/deep-0.txt" comes first, so it
                // becomes "seedfile1", named "deep-0.txt" under "seedinner", while "new-0.txt"
                // becomes "seedfile13".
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
            for (const auto& [path, bytes] : newTree()) writeText(sourceFolder(direction) / path, bytes);
        }
        // Laid there well before the person's listing. The services keep whole seconds: a file saved in
        // the second the listing was taken can't be told from one saved after it, and keeps the old
        // folder beside the new one, which a quick start (an unsanitized build) reaches within that second.
        for (const auto& [path, bytes] : oldTree()) {
            writeText(target(direction) / "Shared" / path, bytes);
            // Must follow the write, which would set the time to now again.
            fs::last_write_time(target(direction) / "Shared" / path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }
    fs::create_directories(emulator() / "gdrive" / "blobs");
    // Written once, after the loop, because every direction may add items to the one index.
    // Without a Drive source it holds just the root.
    writeText(emulator() / "gdrive" / "index.json", json{{"rootId", "seedroot"}, {"items", driveItems}}.dump());
}

// No entry of `kDirections` has Google Drive as its destination, so whatever isn't the device is
// Dropbox here.
fs::path KilledReplaceHome::target(const Direction& direction) const {
    return direction.destination == Place::Device ? m_home / "Documents" / "Target" : emulator() / "dropbox" / "files" / "Target";
}

// A missing record folder counts as empty. The answer is therefore also true before a replace was
// ever recorded, and means "settled" only after one was.
bool KilledReplaceHome::journalEmpty() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_home / "Library" / "Replaces", ec))
        if (entry.path().extension() == ".json") return false;
    return true;
}

// Throws if the target folder is missing, unlike the other readers here. The order is the file
// system's, so sort before comparing more than one name.
std::vector<std::string> KilledReplaceHome::namesAtTarget() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target())) names.push_back(entry.path().filename().string());
    return names;
}

// A target that can't be listed counts as not growing, so a caller may simply poll again.
bool KilledReplaceHome::newTreeGrowing() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target(), ec))
        if (entry.path().filename().string().find(".arriving-") != std::string::npos) return true;
    return false;
}

std::string KilledReplaceHome::describe() const {
    std::string text = "at the destination:";
    for (const auto& [path, bytes] : treeAt(target())) text += "\n  " + path;
    text += "\nrecords left:";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_home / "Library" / "Replaces", ec))
        if (entry.path().extension() == ".json") text += "\n  " + readText(entry.path());
    const std::string log = readText(m_home / "Library" / "Logs" / "velt-files.log");
    constexpr std::size_t kLogTail = 6000;
    // Keeps the last 6000 bytes: of a log of 10000, the text from offset 4000 on.
    text += "\nthe log's end:\n" + (log.size() > kLogTail ? log.substr(log.size() - kLogTail) : log);
    return text;
}

fs::path KilledReplaceHome::emulator() const { return emulatedCloudsIn(m_home); }

// Has no answer of its own for Google Drive, whose tree has no such folder; the constructor asks
// only for the other sources.
fs::path KilledReplaceHome::sourceFolder(const Direction& direction) const {
    return direction.source == Place::Device ? m_home / "Documents" / "Shared" : emulator() / "dropbox" / "files" / "Shared";
}

// A failed assertion leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop as well. The same holds for `startReplace`.
void waitUntilSettled(const KilledReplaceHome& home) {
    const auto deadline = std::chrono::steady_clock::now() + kReplaceLimit;
    while (!home.journalEmpty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start did not settle the replace\n" << home.describe();
        std::this_thread::sleep_for(50ms);
    }
}

void startReplace(ProgramProcess& program, const Direction& direction, NameAtTarget name) {
    const auto address = program.waitForPageAddress(kReplaceLimit);
    ASSERT_TRUE(address) << program.errors();
    PageDriver page(*address);
    ASSERT_TRUE(page.tap("TableViewCell", direction.sourceRow, kReplaceLimit)) << "no storage row " << direction.sourceRow;
    // Waits until the source's listing shows "Shared" before Edit is pressed.
    ASSERT_TRUE(page.waitFor([](const json& n) { return n.value("role", "") == "TableViewCell" && PageDriver::reads(n, "Shared"); }, kReplaceLimit));
    ASSERT_TRUE(page.tap("BarButtonItem", "Edit", kReplaceLimit));
    ASSERT_TRUE(page.tap("TableViewCell", "Shared", kReplaceLimit));
    ASSERT_TRUE(page.tap("Button", "Copy", kReplaceLimit)) << page.describe();
    // The destination's "Target" is the row the copy screen adds once its listing is in; the list behind
    // may show a "Target" of its own.
    const std::size_t targetsBehind = rowsReading(page.tree(), "Target");
    ASSERT_TRUE(page.tap("Button", direction.destinationButton, kReplaceLimit)) << page.describe();
    const auto listedBy = std::chrono::steady_clock::now() + kReplaceLimit;
    // The count was taken before the button was pressed: with one "Target" behind, this waits for
    // a second, and with none, for the first.
    while (rowsReading(page.tree(), "Target") <= targetsBehind) {
        ASSERT_LT(std::chrono::steady_clock::now(), listedBy) << "the destination's listing never came\n" << page.describe();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(page.tap("TableViewCell", "Target", kReplaceLimit)) << page.describe();
    // With the name free, the copy begins at once: its progress shows, and nothing is asked.
    const auto answered = [name](const json& n) {
        // With `Taken`, a progress label doesn't end the wait, so a copy that begins without
        // asking fails the test by timeout.
        return n.value("role", "") == "AlertView" ||
               (name == NameAtTarget::MayBeFree && n.value("role", "") == "Label" && PageDriver::reads(n, "Copying Shared"));
    };
    // Until Target's listing is in, the screen says it is still loading and sends nothing.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 20) << "the replace question never came";
        ASSERT_TRUE(page.tap("Button", "Copy Here", kReplaceLimit)) << page.describe();
        const auto asked = page.waitFor(answered, kReplaceLimit);
        ASSERT_TRUE(asked) << page.describe();
        if (asked->value("role", "") == "Label") return;
        // Any other alert is dismissed with OK and "Copy Here" is pressed again, up to 20 times,
        // with a pause between tries that gives the listing time to arrive.
        if (asked->value("message", "").find("Do you want to replace it?") != std::string::npos) break;
        ASSERT_TRUE(page.answerAlert(asked->value("message", ""), "OK", kReplaceLimit));
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(page.answerAlert("Do you want to replace it?", "YES", kReplaceLimit));
}

}  // namespace velt::testing
