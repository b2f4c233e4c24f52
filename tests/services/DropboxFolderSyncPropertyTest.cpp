#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncPaths.h"

namespace {

using namespace sync_testing;

// A seeded random walk of edits, creations, renames, deletions and file/folder swaps on both sides,
// with runs in between, some of them meeting faults of the service (errors, cut bodies, a stop of the
// program half-way). After every run each version that existed at its start is still on one side,
// unless the person removed or overwrote it; after every run that met no fault and succeeded, and
// after a final clean run, both sides hold the same tree. VELT_SYNC_SEED replays a seed, VELT_SYNC_STEPS
// sets the number of steps.
class DropboxFolderSyncPropertyTest : public DropboxFolderSyncTest {
protected:
    enum Side { Device, Dropbox };
    struct Tree {
        std::map<std::string, std::string> files;  // key -> content
        std::set<std::string> folders;             // keys
        std::map<std::string, std::string> spelled;  // key -> the path as this side spells it
        bool operator==(const Tree& other) const { return files == other.files && folders == other.folders; }
        friend void PrintTo(const Tree& tree, std::ostream* out) {
            for (const auto& folder : tree.folders) *out << "\n  " << folder << "/";
            for (const auto& [key, content] : tree.files) *out << "\n  " << key << ": " << content;
        }
    };

    static std::uint64_t seedToUse() {
        if (const char* given = std::getenv("VELT_SYNC_SEED")) return std::strtoull(given, nullptr, 10);
        return std::random_device{}();
    }
    static int stepsToTake() {
        const char* given = std::getenv("VELT_SYNC_STEPS");
        return given ? std::atoi(given) : 80;
    }

    Tree read(Side side) {
        Tree tree;
        const fs::path root = side == Device ? localRoot() : accountFile("/Trip");
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = fs::relative(entry.path(), root).generic_string();
            const std::string key = sync_paths::keyOf(path);
            tree.spelled[key] = path;
            if (entry.is_directory()) tree.folders.insert(key);
            else tree.files[key] = readFile(entry.path());
        }
        return tree;
    }

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(m_random)];
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    std::string newContent(Side side) { return "v" + std::to_string(++m_versions) + (side == Device ? " device" : " dropbox"); }

    // Every version below `path` on `side` may vanish now: the person removed or overwrote it.
    void giveUp(Side side, const std::string& spelledPath) {
        const Tree tree = read(side);
        const std::string key = sync_paths::keyOf(spelledPath);
        for (const auto& [file, content] : tree.files)
            if (file == key || sync_paths::isBelow(file, key)) m_mayVanish.insert(content);
    }

    void writeFileOn(Side side, const std::string& path, const std::string& content) {
        if (side == Device) {
            local(path, content);
        } else if (remoteHas("/Trip/" + path)) {
            remoteEdit("/Trip/" + path, content);
        } else {
            remote("/Trip/" + path, content);
        }
    }
    void removeOn(Side side, const std::string& path) {
        giveUp(side, path);
        if (side == Device) fs::remove_all(localRoot() / path);
        else remoteDelete("/Trip/" + path);
    }

    // One change a person makes on one side.
    void change(Side side) {
        static const std::vector<std::string> kFileNames = {"a.txt", "B.txt", "Ärger.txt", "café.txt", "notes"};
        static const std::vector<std::string> kFolderNames = {"F", "Übungen", "g"};
        const Tree tree = read(side);
        std::vector<std::string> folders{""}, items;
        for (const auto& key : tree.folders) {
            folders.push_back(tree.spelled.at(key));
            items.push_back(tree.spelled.at(key));
        }
        for (const auto& [key, content] : tree.files) items.push_back(tree.spelled.at(key));
        auto exists = [&](const std::string& path) { return tree.spelled.contains(sync_paths::keyOf(path)); };
        auto isFile = [&](const std::string& path) { return tree.files.contains(sync_paths::keyOf(path)); };
        auto join = [](const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; };

        const int what = std::uniform_int_distribution<int>(0, 9)(m_random);
        if (what <= 4 || items.empty()) {  // write a file, new or over an existing one
            std::string folder = pick(folders);
            if (chance(0.3) && std::count(folder.begin(), folder.end(), '/') < 1) {
                const std::string sub = join(folder, pick(kFolderNames));
                if (exists(sub) && isFile(sub)) return;
                folder = sub;
            }
            const std::string path = join(folder, pick(kFileNames));
            if (exists(path) && !isFile(path)) return;
            if (exists(path)) giveUp(side, path);
            writeFileOn(side, path, newContent(side));
        } else if (what <= 6) {  // delete a file or a folder
            removeOn(side, pick(items));
        } else if (what == 7) {  // rename within its folder
            const std::string from = pick(items);
            const auto slash = from.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : from.substr(0, slash);
            const std::string to = join(folder, isFile(from) ? pick(kFileNames) : pick(kFolderNames));
            if (exists(to)) return;
            if (side == Device) {
                fs::rename(localRoot() / from, localRoot() / to);
                if (isFile(from)) {
                    ASSERT_TRUE(FileManager::setModificationDate(localRoot() / to, m_env.clock().now()).ok());
                }
            } else {
                m_client->movePath("/Trip/" + from, "/Trip/" + to);
                m_env.runUntilIdle();
            }
        } else {  // a file becomes a folder of the same name, or a folder a file
            const std::string path = pick(items);
            const bool wasFile = isFile(path);
            removeOn(side, path);
            writeFileOn(side, wasFile ? join(path, pick(kFileNames)) : path, newContent(side));
        }
    }

    // One run, perhaps meeting a fault; true when it met none and reported success.
    bool run(std::string& fault) {
        auto& faults = m_emulator->faults();
        const int kind = std::uniform_int_distribution<int>(0, 7)(m_random);
        static const std::vector<std::string> kRoutes = {"files/upload", "files/download", "files/delete_v2",
                                                         "files/create_folder_v2", "files/list_folder", "files/move_v2"};
        fault.clear();
        if (kind == 0) {
            fault = "errors on " + pick(kRoutes);
            faults.failNext(fault.substr(10), 20, chance(0.5) ? 500 : 503);
        } else if (kind == 1) {
            fault = "a cut download";
            faults.cutBodyNext("files/download", 1, 2);
        } else if (kind == 2) {
            fault = "a stop half-way";
            auto engine = startSync();
            m_env.advanceBy(std::uniform_real_distribution<double>(0.001, 0.05)(m_random));
            engine.reset();
            m_env.restart();
            faults.clear();
            return false;
        }
        const bool succeeded = runSync() == 1 && m_counter->lastSucceeded;
        faults.clear();
        return fault.empty() && succeeded;
    }

    void expectEveryVersionKept(const std::set<std::string>& before, const std::string& when) {
        const Tree device = read(Device), dropbox = read(Dropbox);
        std::set<std::string> now;
        for (const auto& [key, content] : device.files) now.insert(content);
        for (const auto& [key, content] : dropbox.files) now.insert(content);
        for (const auto& content : before)
            EXPECT_TRUE(now.contains(content) || m_mayVanish.contains(content)) << "\"" << content << "\" lost " << when;
    }
    std::set<std::string> allVersions() {
        std::set<std::string> versions;
        for (const Side side : {Device, Dropbox})
            for (const auto& [key, content] : read(side).files) versions.insert(content);
        return versions;
    }

    std::mt19937_64 m_random;
    std::set<std::string> m_mayVanish;
    int m_versions = 0;
};

TEST_F(DropboxFolderSyncPropertyTest, EveryVersionSurvivesAndBothSidesMeet) {
    const std::uint64_t seed = seedToUse();
    std::cout << "sync property test seed " << seed << " (replay: VELT_SYNC_SEED=" << seed << ")" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    m_random.seed(seed);

    const int steps = stepsToTake();
    for (int step = 0; step < steps && !HasFailure(); ++step) {
        m_env.advanceBy(1);
        if (!chance(0.12)) {
            change(chance(0.5) ? Device : Dropbox);
            continue;
        }
        const std::set<std::string> before = allVersions();
        std::string fault;
        const bool clean = run(fault);
        const std::string when = "by the run of step " + std::to_string(step) + (fault.empty() ? "" : " with " + fault);
        expectEveryVersionKept(before, when);
        if (clean) {
            EXPECT_EQ(read(Device), read(Dropbox)) << "work left undone " << when;
        }
    }

    const std::set<std::string> before = allVersions();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    expectEveryVersionKept(before, "by the final run");
    EXPECT_EQ(read(Device), read(Dropbox)) << "after the final run";
}

}  // namespace
