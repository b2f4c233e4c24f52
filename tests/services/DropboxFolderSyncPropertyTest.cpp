#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncAsideSettle.h"
#include "services/SyncPaths.h"
#include "support/InodesHandedOn.h"
#include "support/OtherProgram.h"

namespace {

using namespace sync_testing;

// ".sync deleting Notes 1f0c9a2e" -> "Notes": the name of a folder the run moved aside to delete it.
std::optional<std::string> nameBeforeAside(const std::string& name) {
    const std::string front = ".sync deleting ";
    constexpr std::size_t kTagWithBlank = 9;
    if (!name.starts_with(front) || name.size() <= front.size() + kTagWithBlank) return std::nullopt;
    if (name[name.size() - kTagWithBlank] != ' ') return std::nullopt;
    return name.substr(front.size(), name.size() - front.size() - kTagWithBlank);
}

// A seeded random walk of what people do on both sides of a pair: edits, creations, deletions, renames
// (case-only ones too), file/folder swaps, names spelled with composed or decomposed accents, and the
// pair's folder itself deleted and made again or replaced by a file. Runs go in between; some meet
// faults of the service, some are stopped at a point anywhere in their length, and during some the
// person goes on changing both sides between the run's requests.
//
// After every run, each version the person made and kept is still on a side, under its own name or
// as a conflicted copy beside it (a folder on its way may be a conflicted copy too). After every run
// that met no fault, saw no change while it went and succeeded, both sides hold the same tree, and no
// file the person deleted is back where it was deleted, nor a folder deleted here that a stopped run held
// aside (never made again here, after any run). During a run, changes land between its look at
// both sides and its steps, also as each of its requests goes out: an edit of the file it is about to
// fetch (often one that keeps the file's size and date), an edit here of a file as its upload goes, an
// edit on Dropbox of the file it is about to delete there, a file or a folder put into the folder it is
// about to delete there, the name a download is on its way to taken on either side. Some runs stop with a
// folder moved aside on Dropbox, whose name is then taken again, by a file or a folder, on one side (most
// often Dropbox), or not, before the next run, which comes at once, or after a start of the program that
// settles what is aside. Now and then an item is respelt on Dropbox and a program here makes a second item
// in Dropbox's spelling beside it. Programs here save by rename (a new file written and renamed over the old one, the same
// bytes or new ones; a folder rewritten whole): the inode freed goes to an item made later, that second
// spelling among them, with a birth time of its own. Half the walks run on a file system that keeps no birth
// times, where a second spelling given the inode the synced item was recorded with cannot be told from it:
// the person is told that the name synced as never synced there, and nowhere else. VELT_SYNC_SEED replays a
// seed ("random" for a new walk); VELT_SYNC_STEPS sets the number of steps (the default keeps the test
// command short; a few thousand walk further).
class DropboxFolderSyncPropertyTest : public DropboxFolderSyncTest {
protected:
    enum Side { Device, Dropbox };
    struct Tree {
        bool rootIsFolder = true;
        std::map<std::string, std::string> files;    // key -> content
        std::set<std::string> folders;               // keys
        std::map<std::string, std::string> spelled;  // key -> the path as this side spells it
        // A name held a second time in another spelling, by its path -> content ("" for a folder): the
        // person never writes one, so it is the engine's, and it never syncs.
        std::map<std::string, std::string> twins;
        bool operator==(const Tree& other) const {
            return files == other.files && folders == other.folders && twins == other.twins;
        }
        friend void PrintTo(const Tree& tree, std::ostream* out) {
            for (const auto& folder : tree.folders) *out << "\n  " << folder << "/";
            for (const auto& [key, content] : tree.files) *out << "\n  " << key << ": " << content;
            for (const auto& [path, content] : tree.twins) *out << "\n  second spelling " << path << ": " << content;
        }
    };

    struct Walk {
        std::uint64_t seed;
        int steps;
    };
    // Fixed walks by default, so that the test command gives the same answer every time, chosen so that
    // together they catch the engine faults named at kDefaultWalks in about a minute under the sanitizers.
    // VELT_SYNC_SEED walks one seed instead ("random" a new one, printed for replay), VELT_SYNC_STEPS steps
    // long (120 unless given; a few thousand walk further).
    static std::vector<Walk> walksToTake() {
        const char* seed = std::getenv("VELT_SYNC_SEED");
        const char* steps = std::getenv("VELT_SYNC_STEPS");
        if (!seed) return kDefaultWalks;
        const std::uint64_t chosen = std::string(seed) == "random" ? std::random_device{}() : std::strtoull(seed, nullptr, 10);
        return {{chosen, steps ? std::atoi(steps) : 120}};
    }
    static const std::vector<Walk> kDefaultWalks;

    // Each walk begins on a pair that never synced, both folders empty.
    void startWalk(const Walk& walk) {
        m_random.seed(walk.seed);
        // The events added since the walks were chosen draw from their own numbers, so that where they
        // change nothing of what is on either side, each walk goes on as it did.
        m_events.seed(walk.seed);
        m_births = walk.seed % 2 == 1 ? velt::testing::BirthTimes::Hidden : velt::testing::BirthTimes::Shown;
        m_inodes.reset();
        m_inodes.emplace(m_births);
        m_lastFreed.reset();
        m_journal.clear();
        m_placeOf.clear();
        m_mayVanish.clear();
        m_deletedAt.clear();
        m_movedAlikeOnBothSides.clear();
        m_foldersToStayDeleted.clear();
        m_lastRunLength = 0.05;
        m_versions = 0;
        m_met.clear();
        m_emulator->faults().clear();
        restoreDropboxRootIfAFile();
        startFreshPair();
    }

    Tree read(Side side) {
        Tree tree;
        const fs::path root = side == Device ? localRoot() : accountFile("/Trip");
        if (!fs::is_directory(root)) {
            tree.rootIsFolder = false;
            return tree;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = fs::relative(entry.path(), root).generic_string();
            const std::string key = sync_paths::keyOf(path);
            const std::string content = entry.is_directory() ? std::string() : readFile(entry.path());
            if (!tree.spelled.emplace(key, path).second) {
                tree.twins[path] = content;
                continue;
            }
            if (entry.is_directory()) tree.folders.insert(key);
            else tree.files[key] = content;
        }
        return tree;
    }

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(m_random)];
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // Of one width per side, so that an edit can keep a file's size.
    std::string newContent(Side side) {
        const std::string number = std::to_string(++m_versions);
        return "v" + std::string(number.size() < 6 ? 6 - number.size() : 0, '0') + number + (side == Device ? " device" : " dropbox");
    }

    // --- What the person did, as the checks need it.

    // The versions at or below `key` on `side`: content -> the key it is at.
    std::map<std::string, std::string> versionsAt(Side side, const std::string& key) {
        std::map<std::string, std::string> found;
        for (const auto& [file, content] : read(side).files)
            if (key.empty() || file == key || sync_paths::isBelow(file, key)) found[content] = file;
        return found;
    }
    // The person removed or overwrote these versions: they may vanish from both sides, and a removal
    // must reach the other side.
    void personRemoved(Side side, const std::string& key) {
        for (const auto& [content, at] : versionsAt(side, key)) {
            m_mayVanish.insert(content);
            if (!m_movedAlikeOnBothSides.contains(content)) m_deletedAt[content] = at;
        }
    }
    void personMoved(Side side, const std::string& fromKey, const std::string& toKey) {
        const Tree other = read(side == Device ? Dropbox : Device);
        for (const auto& [content, at] : versionsAt(side, fromKey)) {
            // Another spelling of the same name is not another place: the other side may still move it.
            if (fromKey != toKey) m_placeOf[content] = toKey + at.substr(fromKey.size());
            // Moved where the other side already moved it, before any run saw either move: no run recorded
            // it there, so a run can only take it, deleted on one side, for one new on the other.
            const auto there = other.files.find(toKey + at.substr(fromKey.size()));
            if (fromKey != toKey && there != other.files.end() && there->second == content) m_movedAlikeOnBothSides.insert(content);
            // Moved here while deleted there: the move is a change, and a change outweighs a deletion.
            m_deletedAt.erase(content);
        }
    }

    // --- The person's changes.

    void note(Side side, const std::string& what) {
        m_journal.push_back((side == Device ? "device: " : "dropbox: ") + what);
    }
    std::string journal() const {
        std::string text = "\nwhat happened:";
        for (const auto& line : m_journal) text += "\n  " + line;
        return text;
    }

    // While set, the requests going out are the person's own, on Dropbox: nothing lands between them.
    struct PersonActs {
        const velt::testing::OtherProgram person;
        bool& acting;
        explicit PersonActs(bool& flag) : acting(flag) { acting = true; }
        ~PersonActs() { acting = false; }
    };

    void writeFileOn(Side side, const std::string& path, const std::string& content) {
        const PersonActs acts(m_personActing);
        note(side, "write " + path + " = " + content);
        touched(sync_paths::keyOf(path));
        m_placeOf[content] = sync_paths::keyOf(path);
        if (side == Device) {
            const fs::path file = localRoot() / path;
            std::error_code ignored;
            if (fs::is_regular_file(file, ignored) && std::bernoulli_distribution(0.3)(m_events)) {
                saveByRename(path, content);
                return;
            }
            // A new file may get the inode a save by rename freed.
            if (!fs::exists(file, ignored) && m_lastFreed && std::bernoulli_distribution(0.5)(m_events)) {
                local(path, content);
                m_inodes->handOn(*std::exchange(m_lastFreed, std::nullopt), file);
                note(side, "  given the inode a save freed");
                return;
            }
            // Saved over a file of the same size, the edit puts the file's date back now and then, as
            // `touch -r`, `cp -p` or some editors do: only its change time and its bytes tell.
            if (fs::is_regular_file(file, ignored) && fs::file_size(file, ignored) == content.size() && chance(0.5)) {
                const WallTime date = localDate(path);
                writeFile(file, content);
                ASSERT_TRUE(FileManager::setModificationDate(file, date).ok());
                note(side, "  keeping its size and date");
                return;
            }
            local(path, content);
        } else if (remoteHas("/Trip/" + path)) {
            remoteEdit("/Trip/" + path, content);
        } else {
            remote("/Trip/" + path, content);
        }
    }
    void removeOn(Side side, const std::string& path) {
        const PersonActs acts(m_personActing);
        note(side, "remove " + path);
        touched(sync_paths::keyOf(path));
        personRemoved(side, sync_paths::keyOf(path));
        if (side == Device) fs::remove_all(localRoot() / path);
        else remoteDelete("/Trip/" + path);
    }
    void moveOn(Side side, const std::string& from, const std::string& to) {
        const PersonActs acts(m_personActing);
        note(side, "move " + from + " to " + to);
        touched(sync_paths::keyOf(from));
        touched(sync_paths::keyOf(to));
        personMoved(side, sync_paths::keyOf(from), sync_paths::keyOf(to));
        if (side == Device) {
            fs::rename(localRoot() / from, localRoot() / to);
        } else {
            m_client->movePath("/Trip/" + from, "/Trip/" + to);
            m_env.runUntilIdle();
        }
    }

    // Saved as many programs save: a new file written beside the old one and renamed over it, which frees
    // the old inode for the next file made.
    void saveByRename(const std::string& path, const std::string& content) {
        note(Device, "  saved by rename");
        const fs::path file = localRoot() / path;
        const std::uint64_t freed = velt::testing::InodesHandedOn::shownInode(file);
        const fs::path written = file.parent_path() / ("." + file.filename().string() + ".saving");
        writeFile(written, content);
        ASSERT_TRUE(FileManager::setModificationDate(written, m_env.clock().now()).ok());
        fs::rename(written, file);
        m_lastFreed = freed;
    }
    // A device file saved by rename with the bytes it held: a new inode and date, nothing new to send.
    void saveUnchangedByRename() {
        const Tree tree = read(Device);
        if (!tree.rootIsFolder || tree.files.empty()) return;
        auto file = tree.files.begin();
        std::advance(file, std::uniform_int_distribution<std::size_t>(0, tree.files.size() - 1)(m_events));
        note(Device, "save " + tree.spelled.at(file->first) + " unchanged");
        saveByRename(tree.spelled.at(file->first), file->second);
    }

    // The same name with its letter case or its accents' form changed: "a.txt" -> "A.txt", "é" composed <-> decomposed.
    static std::string otherSpelling(const std::string& name) {
        static const std::vector<std::pair<std::string, std::string>> kAccents = {
            {"\xC3\xA9", "e\xCC\x81"}, {"\xC3\x84", "A\xCC\x88"}, {"\xC3\x9C", "U\xCC\x88"}};
        std::string spelled = name;
        for (const auto& [composed, decomposed] : kAccents) {
            if (const auto at = spelled.find(composed); at != std::string::npos) return spelled.replace(at, composed.size(), decomposed);
            if (const auto at = spelled.find(decomposed); at != std::string::npos) return spelled.replace(at, decomposed.size(), composed);
        }
        for (auto& c : spelled) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : static_cast<char>(std::toupper(c));
                break;
            }
        }
        return spelled;
    }

    // One change a person makes on one side of the pair, below its folder, or an edit when `anEdit`. While a
    // run goes, edits of the files it may be carrying are the changes that matter most.
    void change(Side side, bool whileARunGoes = false, bool anEdit = false) {
        static const std::vector<std::string> kFileNames = {"a.txt", "B.txt", "b.txt", "\xC3\x84rger.txt",
                                                            "caf\xC3\xA9.txt", "cafe\xCC\x81.txt", "notes"};
        static const std::vector<std::string> kFolderNames = {"F", "f", "\xC3\x9C" "bungen", "U\xCC\x88" "bungen", "g"};
        const Tree tree = read(side);
        if (!tree.rootIsFolder) return;
        // What a stopped run holds aside on Dropbox the person never sees, and never changes.
        const auto aside = [](const std::string& key) { return key.find(".sync deleting ") != std::string::npos; };
        std::vector<std::string> folders{""}, items;
        for (const auto& key : tree.folders) {
            if (aside(key)) continue;
            folders.push_back(tree.spelled.at(key));
            items.push_back(tree.spelled.at(key));
        }
        for (const auto& [key, content] : tree.files)
            if (!aside(key)) items.push_back(tree.spelled.at(key));
        auto exists = [&](const std::string& path) { return tree.spelled.contains(sync_paths::keyOf(path)); };
        auto isFile = [&](const std::string& path) { return tree.files.contains(sync_paths::keyOf(path)); };
        // A name this side already holds in another spelling is written in that spelling: two spellings
        // of one name side by side are a case of their own (reported, never synced).
        auto asSpelled = [&](const std::string& path) {
            const auto found = tree.spelled.find(sync_paths::keyOf(path));
            return found == tree.spelled.end() ? path : found->second;
        };
        auto join = [](const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; };
        auto parentOf = [](const std::string& path) {
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        };

        const int what = anEdit || (whileARunGoes && chance(0.6)) ? 9 : std::uniform_int_distribution<int>(0, 11)(m_random);
        if (what <= 4 || items.empty()) {  // write a file, new or over an existing one
            std::string folder = pick(folders);
            if (chance(0.3) && std::count(folder.begin(), folder.end(), '/') < 1) {
                const std::string sub = asSpelled(join(folder, pick(kFolderNames)));
                if (exists(sub) && isFile(sub)) return;
                folder = sub;
            }
            const std::string path = asSpelled(join(folder, pick(kFileNames)));
            if (exists(path) && !isFile(path)) return;
            if (exists(path)) personRemoved(side, sync_paths::keyOf(path));
            writeFileOn(side, path, newContent(side));
        } else if (what <= 6) {  // delete a file or a folder
            removeOn(side, pick(items));
        } else if (what == 7) {  // rename within its folder
            const std::string from = pick(items);
            const std::string to = join(parentOf(from), isFile(from) ? pick(kFileNames) : pick(kFolderNames));
            if (exists(to)) return;
            moveOn(side, from, to);
        } else if (what == 8) {  // rename to another spelling of the same name
            const std::string from = pick(items);
            const auto slash = from.rfind('/');
            const std::string to = join(parentOf(from), otherSpelling(slash == std::string::npos ? from : from.substr(slash + 1)));
            if (to == from) return;
            moveOn(side, from, to);
        } else if (what == 9) {  // edit a file in place
            // Asked for while a run decides, one the other side deleted or holds otherwise: the run may be
            // about to delete it there, or to replace it here, by the versions it listed.
            std::vector<std::string> files, differentThere;
            const Tree other = anEdit ? read(side == Device ? Dropbox : Device) : Tree{};
            for (const auto& [key, content] : tree.files) {
                files.push_back(tree.spelled.at(key));
                const auto there = other.files.find(key);
                if (other.rootIsFolder && (there == other.files.end() || there->second != content))
                    differentThere.push_back(tree.spelled.at(key));
            }
            if (!differentThere.empty()) files = differentThere;
            if (files.empty()) return;
            const std::string path = pick(files);
            personRemoved(side, sync_paths::keyOf(path));
            writeFileOn(side, path, newContent(side));
        } else {  // a file becomes a folder of the same name, or a folder a file
            const std::string path = pick(items);
            const bool wasFile = isFile(path);
            removeOn(side, path);
            writeFileOn(side, wasFile ? join(path, pick(kFileNames)) : path, newContent(side));
        }
    }

    // A file, or now and then a folder, that both sides hold.
    void deleteAnItemBothHold(Side side) {
        const Tree here = read(side), there = read(side == Device ? Dropbox : Device);
        std::vector<std::string> files, folders;
        for (const auto& [key, content] : here.files)
            if (there.files.contains(key)) files.push_back(here.spelled.at(key));
        for (const auto& key : here.folders)
            if (there.folders.contains(key)) folders.push_back(here.spelled.at(key));
        const auto& both = !folders.empty() && (files.empty() || chance(0.5)) ? folders : files;
        if (!both.empty()) removeOn(side, pick(both));
    }
    Side sideWithAFileTheOtherLacks() {
        const Tree device = read(Device), dropbox = read(Dropbox);
        auto lacks = [](const Tree& here, const Tree& there) {
            return std::any_of(here.files.begin(), here.files.end(),
                               [&](const auto& file) { return there.rootIsFolder && !there.files.contains(file.first); });
        };
        const bool onDevice = lacks(device, dropbox), onDropbox = lacks(dropbox, device);
        if (onDevice != onDropbox) return onDevice ? Device : Dropbox;
        return chance(0.5) ? Device : Dropbox;
    }

    // The pair's own folder deleted and made again empty, or on Dropbox replaced by a file for a while.
    // What only that side held goes with it; whatever the other side holds must survive the merge.
    void replaceRoot(Side side) {
        const auto otherVersions = versionsAt(side == Device ? Dropbox : Device, {});
        for (const auto& [content, at] : versionsAt(side, {}))
            if (!otherVersions.contains(content)) m_mayVanish.insert(content);
        // A move made only on the deleted side goes with it: the other side's place is the one merged.
        for (const auto& [content, at] : otherVersions) m_placeOf[content] = at;
        // Deletions not carried over yet belonged to the old pair; the new one merges.
        m_deletedAt.clear();
        m_foldersToStayDeleted.clear();
        note(side, "the pair's folder deleted");
        if (side == Device) {
            fs::remove_all(localRoot());
            fs::create_directories(localRoot());
            // Where the file system keeps no birth times, the folder made again is known from the one
            // synced by its inode alone: it gets a fresh one here, as an inode handed on would make it the
            // folder emptied, which it cannot be told from.
            if (m_births == velt::testing::BirthTimes::Hidden)
                m_inodes->handOn(velt::testing::InodesHandedOn::unusedInode(), localRoot());
            return;
        }
        remoteDelete("/Trip");
        if (chance(0.5)) {
            note(side, "a file in the folder's place");
            remote("/Trip", "a file where the folder was");
            runWithoutTheFolderId();
        }
        else remoteFolder("/Trip");
    }
    // A pair last synced by a version that kept no Dropbox folder id: only the folder's kind tells that
    // the file in its place is not the folder, and a run must delete nothing on the device for it.
    void runWithoutTheFolderId() {
        note(Dropbox, "the pair's folder id forgotten, as an earlier version kept no id; run");
        const std::string rootKey = sync_paths::keyOf("/Trip");
        auto store = SyncStatusStore::load();
        SyncPairIdentity identity = store.identity(rootKey);
        identity.dropboxId.clear();
        ASSERT_TRUE(store.save(rootKey, store.statusBelow(rootKey), identity).ok());
        const RunResult result = drive(false, std::nullopt);
        EXPECT_FALSE(result.clean) << "a file is no synced folder" << journal();
        expectEveryVersionKept("by a run with the pair's folder a file and its id unknown");
    }
    void restoreDropboxRootIfAFile() {
        if (fs::is_directory(accountFile("/Trip"))) return;
        m_foldersToStayDeleted.clear();
        note(Dropbox, "the file in the folder's place replaced by an empty folder");
        remoteDelete("/Trip");
        remoteFolder("/Trip");
    }

    // --- Changes as a run's request goes out, between what the run decided and what the request does.

    // The emulated Dropbox reached straight, not through the run loop the run is turning.
    // Counted only once the service took it: a refused write changed nothing.
    void storeOnDropboxAsTheRunSends(const std::string& dropboxPath, const std::string& content, bool over) {
        const std::string rest = dropboxPath.substr(std::string("/Trip/").size());
        const std::string key = sync_paths::keyOf(rest);
        const auto overwritten = over ? versionsAt(Dropbox, key) : std::map<std::string, std::string>{};
        cloud_emulator::EmulatorRequest request;
        request.method = "POST";
        request.path = "/content/2/files/upload";
        request.headers["Authorization"] = "Bearer " + m_serviceToken;
        // As the service documents it: every character beyond ASCII escaped.
        request.headers["Dropbox-API-Arg"] =
            nlohmann::json{{"path", dropboxPath}, {"mode", over ? "overwrite" : "add"}, {"autorename", false}}.dump(-1, ' ', true);
        request.headers["Content-Type"] = "application/octet-stream";
        request.body = content;
        touched(key);
        const int status = m_service->handle(request).status;
        note(Dropbox, "write " + rest + " = " + content + " as the run's request goes out" +
                          (status == 200 ? std::string() : ": refused with " + std::to_string(status)));
        if (status != 200) return;
        for (const auto& [version, at] : overwritten) {
            m_mayVanish.insert(version);
            m_deletedAt[version] = at;
        }
        m_placeOf[content] = key;
    }

    void changeAsTheRunSends(const platform::net::HttpRequest& request) {
        const auto route = [&](const char* name) { return request.url.ends_with(name); };
        if (m_personActing) return;
        if (route("files/download") && chance(0.4)) {
            // An edit of a file the run may be fetching a version of: one Dropbox holds otherwise.
            change(Device, true, true);
            return;
        }
        if (route("files/download") && chance(0.4)) {
            takeTheNameOfADownload(request);
            return;
        }
        if (route("files/upload") && m_onItsWayUp.empty() && std::bernoulli_distribution(0.3)(m_events)) {
            // Its answer comes a little later, so that the edit lands after the bytes went.
            m_onItsWayUp = uploadedPath(request);
            if (!m_onItsWayUp.empty()) m_emulator->faults().delayNext("files/upload", 1, 0.02);
            return;
        }
        if (!route("files/delete_v2") && !route("files/move_v2")) return;
        const auto args = nlohmann::json::parse(request.body, nullptr, false);
        const std::string path = args.value(route("files/move_v2") ? "from_path" : "path", std::string());
        if (!path.starts_with("/Trip/")) return;
        // What the run names itself (a folder it moved aside to delete) nobody else knows to write into.
        if (nameBeforeAside(fs::path(path).filename().string())) return;
        std::error_code ignored;
        // Folders the run deletes are few: each meets an arrival, now and then a folder with a file in it.
        if (fs::is_directory(accountFile(path), ignored)) {
            const std::string arrival = chance(0.5) ? "G/late.txt" : chance(0.5) ? "late.txt" : "b.txt";
            if (route("files/move_v2") && arrival == "G/late.txt") ++m_met["a folder arriving in one moved aside"];
            storeOnDropboxAsTheRunSends(path + "/" + arrival, newContent(Dropbox), false);
        } else if (fs::is_regular_file(accountFile(path), ignored) && chance(0.5)) {
            storeOnDropboxAsTheRunSends(path, newContent(Dropbox), true);
        }
    }

    static std::string uploadedPath(const platform::net::HttpRequest& request) {
        const auto arg = request.headers.find("Dropbox-API-Arg");
        if (arg == request.headers.end()) return {};
        const auto args = nlohmann::json::parse(arg->second, nullptr, false);
        const std::string path = args.is_object() ? args.value("path", std::string()) : std::string();
        return path.starts_with("/Trip/") ? path : std::string();
    }
    // The device file an upload sent, edited once its bytes went and before Dropbox answers: the edit must
    // go up at a later run.
    void editTheFileOnItsWayUp() {
        const std::string path = std::exchange(m_onItsWayUp, std::string());
        if (path.empty()) return;
        const Tree device = read(Device);
        const auto spelled = device.spelled.find(sync_paths::keyOf(path.substr(std::string("/Trip/").size())));
        if (spelled == device.spelled.end() || !device.files.contains(spelled->first)) return;
        ++m_met["a file edited here while its upload goes"];
        personRemoved(Device, spelled->first);
        writeFileOn(Device, spelled->second, newContent(Device));
    }

    // Where the file a download names by its revision ("rev:...") is, as the emulated service answers.
    std::string pathOnDropbox(const std::string& named) {
        if (!named.starts_with("rev:")) return named;
        cloud_emulator::EmulatorRequest request;
        request.method = "POST";
        request.path = "/api/2/files/get_metadata";
        request.headers["Authorization"] = "Bearer " + m_serviceToken;
        request.headers["Content-Type"] = "application/json";
        request.body = nlohmann::json{{"path", named}}.dump();
        const auto answer = m_service->handle(request);
        const auto metadata = nlohmann::json::parse(answer.body, nullptr, false);
        return answer.status == 200 && metadata.is_object() ? metadata.value("path_display", std::string()) : std::string();
    }

    // The name a download is on its way to, taken meanwhile: on the device (spelled as on Dropbox or
    // otherwise), where it was free; or on Dropbox, by a newer version of the file being fetched.
    void takeTheNameOfADownload(const platform::net::HttpRequest& request) {
        const auto arg = request.headers.find("Dropbox-API-Arg");
        if (arg == request.headers.end()) return;
        const auto args = nlohmann::json::parse(arg->second, nullptr, false);
        const std::string path = pathOnDropbox(args.is_object() ? args.value("path", std::string()) : std::string());
        if (!path.starts_with("/Trip/")) return;
        const std::string rest = path.substr(std::string("/Trip/").size());
        if (chance(0.3)) {
            if (!fs::is_regular_file(accountFile(path))) return;
            ++m_met["a newer version on Dropbox of a file on its way down"];
            storeOnDropboxAsTheRunSends(path, newContent(Dropbox), true);
            return;
        }
        if (read(Device).spelled.contains(sync_paths::keyOf(rest))) return;
        const auto slash = rest.rfind('/');
        const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
        const std::string taken = (slash == std::string::npos ? "" : rest.substr(0, slash + 1)) + (chance(0.5) ? name : otherSpelling(name));
        // Only where the device holds each folder on the way as Dropbox spells it: elsewhere it is another item.
        const std::string folder = slash == std::string::npos ? "" : rest.substr(0, slash);
        if (!folder.empty() && !fs::is_directory(localRoot() / folder)) return;
        ++m_met["a free name taken on the device as a file comes down to it"];
        writeFileOn(Device, taken, newContent(Device));
    }

    // --- Runs.

    struct RunResult {
        bool clean = false;  // no fault, no change while it went, and it succeeded
        std::string fault;
        std::string told;  // the alerts it showed
    };
    static constexpr const char* kUntoldText = "which of the spellings of their names was synced cannot be told";

    // Drives a run in small steps of the virtual clock, so that changes can land between its requests;
    // a stop ends the program at `stopAfter` seconds into the run, or, `whenAside`, once the run has moved
    // a folder aside to delete it (m_stoppedAside says which, as the run named it).
    RunResult drive(bool changesDuring, std::optional<double> stopAfter, bool whenAside = false) {
        RunResult result;
        const int completionsBefore = m_counter->completions;
        for (const auto& alert : visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        auto engine = startSync();
        double elapsed = 0;
        bool changed = false, decided = false;
        auto rootChecks = [&] {
            return std::count_if(m_sent->requests.begin(), m_sent->requests.end(),
                                 [](const auto& request) { return request.url.ends_with("files/get_metadata"); });
        };
        const auto rootChecksBefore = rootChecks();
        m_stoppedAside.clear();
        m_onItsWayUp.clear();
        m_sent->beforeSend = [this, &changed, changesDuring, whenAside](const platform::net::HttpRequest& request) {
            // The run's look at what the folder it moved aside holds: the move is done.
            if (whenAside && m_stoppedAside.empty() && request.url.ends_with("files/list_folder")) {
                const auto args = nlohmann::json::parse(request.body, nullptr, false);
                const std::string path = args.is_object() ? args.value("path", std::string()) : std::string();
                if (nameBeforeAside(fs::path(path).filename().string())) {
                    m_stoppedAside = path;
                    // Its answer never comes before the stop, or the run would delete the folder first.
                    m_emulator->faults().delayNext("files/list_folder", 1, 1e6);
                }
            }
            if (!changesDuring) return;
            const auto before = m_journal.size();
            changeAsTheRunSends(request);
            changed = changed || m_journal.size() != before;
        };
        struct HookEnds {
            std::shared_ptr<dropbox_testing::SentRequests> sent;
            ~HookEnds() { sent->beforeSend = nullptr; }
        } hookEnds{m_sent};
        while (!engine->hasEnded() && elapsed < 300) {
            if ((stopAfter && elapsed >= *stopAfter) || !m_stoppedAside.empty()) {
                engine.reset();
                m_env.restart();
                return result;
            }
            // Fine steps while a run of this size goes; coarser ones through the back-offs of retries.
            const double step = elapsed < 2 ? std::uniform_real_distribution<double>(0.0005, 0.003)(m_random) : 0.05;
            m_env.advanceBy(step);
            elapsed += step;
            if (!m_onItsWayUp.empty()) {
                editTheFileOnItsWayUp();
                changed = true;
            }
            // Once both sides are listed and the answer of the last request before the run decides is held
            // back: an edit of a file the run may be about to delete on the other side by what it listed.
            // Other changes come after it, so that none of the test's own requests meets the held answer.
            if (changesDuring && !decided) {
                if (rootChecks() == rootChecksBefore) continue;
                decided = true;
                change(sideWithAFileTheOtherLacks(), true, true);
                changed = true;
            } else if (changesDuring && chance(0.15)) {
                change(chance(0.5) ? Device : Dropbox, true);
                changed = true;
            }
        }
        m_env.advanceBy(0.01);  // its completion is told a moment after it ended
        EXPECT_TRUE(engine->hasEnded()) << "the run never ended";
        EXPECT_EQ(m_counter->completions - completionsBefore, 1) << "told once";
        for (const auto& alert : visibleAlerts()) result.told += alert->message() + "\n";
        // Only where the walk made a second spelling that nothing tells from the synced item.
        if (!m_untoldMayBeTold)
            EXPECT_EQ(result.told.find(kUntoldText), std::string::npos)
                << "the person told that which spelling was synced cannot be told, where nothing made it so" << journal();
        if (!changed) m_lastRunLength = std::max(elapsed, 0.005);
        result.clean = !changed && engine->succeeded();
        return result;
    }

    static std::vector<std::shared_ptr<platform::ui::AlertView>> visibleAlerts() {
        const auto window = platform::ui::Application::shared().keyWindow();
        return window ? window->visibleAlerts() : std::vector<std::shared_ptr<platform::ui::AlertView>>{};
    }

    RunResult run() {
        auto& faults = m_emulator->faults();
        static const std::vector<std::string> kRoutes = {"files/upload", "files/download", "files/delete_v2",
                                                         "files/create_folder_v2", "files/list_folder", "files/move_v2",
                                                         "files/get_metadata"};
        // Stops with a folder aside take two shares: what a stop leaves aside is settled only at the next run.
        const int kind = std::uniform_int_distribution<int>(0, 10)(m_random);
        std::string fault;
        if (kind == 0) {
            fault = "errors on " + pick(kRoutes);
            faults.failNext(fault.substr(10), 20, chance(0.5) ? 500 : 503);
        } else if (kind == 1) {
            fault = "a cut download";
            faults.cutBodyNext("files/download", 1, 2);
        }
        // A share of the plain runs too, drawn apart so that the other runs stay as they were.
        if (kind == 4 || kind == 5 || ((kind == 6 || kind == 7) && std::bernoulli_distribution(0.3)(m_events))) return stopWhileAFolderIsAside();
        std::optional<double> stopAfter;
        if (kind == 2 || kind == 3) {
            // Anywhere in a run as long as the last one, and a little beyond.
            stopAfter = std::uniform_real_distribution<double>(0, m_lastRunLength * 1.2)(m_random);
            fault = "a stop after " + std::to_string(*stopAfter) + " s";
        }
        const bool changesDuring = kind >= 8;
        // Downloads take a while then, so that an edit can land while one is on its way, and so does the
        // answer of the check of the pair's folder after the listing, so that an edit lands between what the
        // run listed and what it does.
        if (changesDuring) {
            faults.delayNext("files/download", 100000, 0.02);
            faults.delayNext("files/get_metadata", 1, 0.03);
        }
        // Often an item both sides hold is deleted on one side first, so that the edit made while the run
        // decides can meet a deletion of that very file, and a file can arrive in a folder as it goes.
        if (changesDuring && chance(0.6)) deleteAnItemBothHold(chance(0.5) ? Device : Dropbox);
        m_journal.push_back("run" + (fault.empty() ? std::string() : " with " + fault) + (changesDuring ? ", changes during it:" : ""));
        RunResult result = drive(changesDuring, stopAfter);
        faults.clear();
        result.fault = fault + (changesDuring ? " with changes during it" : "");
        result.clean = result.clean && fault.empty();
        m_journal.push_back(result.clean ? "  ran clean" : "  ended");
        return result;
    }

    // A folder both sides hold deleted here, and the run stopped once it moved the folder aside on Dropbox
    // to delete it; before the next run its name is taken again on one side, or not.
    RunResult stopWhileAFolderIsAside() {
        std::vector<std::string> both = foldersBothSidesHold();
        // Where there is none, often one made here and synced first.
        if (both.empty() && std::bernoulli_distribution(0.7)(m_events)) {
            static const std::vector<std::string> kMade = {"Album", "g", "\xC3\x9C" "bungen"};
            const std::string made = kMade[std::uniform_int_distribution<std::size_t>(0, kMade.size() - 1)(m_events)];
            if (read(Device).rootIsFolder && !read(Device).spelled.contains(sync_paths::keyOf(made)) &&
                !read(Dropbox).spelled.contains(sync_paths::keyOf(made))) {
                writeFileOn(Device, made + "/a.txt", newContent(Device));
                m_journal.push_back("run");
                drive(false, std::nullopt);
                expectEveryVersionKept("by the run that synced a folder made to be deleted");
                both = foldersBothSidesHold();
            }
        }
        if (!both.empty()) removeOn(Device, pick(both));
        m_journal.push_back("run, stopped once a folder is aside:");
        RunResult result = drive(false, std::nullopt, true);
        m_emulator->faults().clear();
        result.fault = m_stoppedAside.empty() ? "no folder aside" : "a stop with " + m_stoppedAside + " aside";
        result.clean = m_stoppedAside.empty() && result.clean;
        m_journal.push_back(result.clean ? "  ran clean" : "  ended");
        if (m_stoppedAside.empty()) return result;
        ++m_met["a stop with a folder aside"];
        m_runNext = true;
        const std::string aside = m_stoppedAside.substr(std::string("/Trip/").size());
        const auto slash = aside.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : aside.substr(0, slash + 1);
        const std::string name = parent + *nameBeforeAside(fs::path(aside).filename().string());
        // Held aside by the stop, it goes back to its name at the next run, and then stays deleted, unless its
        // name is taken again (just below, or later by the person).
        m_foldersToStayDeleted.insert(sync_paths::keyOf(name));
        int retaken = std::uniform_int_distribution<int>(0, 2)(m_random);
        // Most often on Dropbox, where the run that puts the folder back must see what took its name.
        if (retaken == 0 && std::bernoulli_distribution(0.5)(m_events)) retaken = 2;
        // Taken as a folder, where nothing of that name is on the side and its folder is there as spelled.
        const auto free = [&](Side side) {
            const fs::path root = side == Device ? localRoot() : accountFile("/Trip");
            return (parent.empty() || fs::is_directory(root / parent)) && !read(side).spelled.contains(sync_paths::keyOf(name));
        };
        // Now and then as a file.
        const bool asFile = std::bernoulli_distribution(0.5)(m_events);
        const std::string taking = asFile ? name : name + "/a.txt";
        if (retaken == 1 && free(Device)) {
            ++m_met[asFile ? "then its name taken on the device by a file" : "then its name taken on the device"];
            writeFileOn(Device, taking, newContent(Device));
        }
        if (retaken == 2 && free(Dropbox)) {
            ++m_met[asFile ? "then its name taken on Dropbox by a file" : "then its name taken on Dropbox"];
            writeFileOn(Dropbox, taking, newContent(Dropbox));
        }
        // Now and then the program starts again before the pair's next run, and the start settles it.
        if (std::bernoulli_distribution(0.4)(m_events)) {
            ++m_met["a start that settles a folder aside"];
            m_journal.push_back("the program started again, settling what is aside");
            SyncAsideSettle::settleLeftAtStart();
            m_env.advanceBy(30);
            expectEveryVersionKept("by the start's settle");
        }
        return result;
    }

    // A file both sides hold alike renamed on Dropbox by another device while the person edits it here
    // under its old name: the edit is no version of the one moved, and stays.
    void renamedOnDropboxAndEditedHere() {
        const Tree device = read(Device), dropbox = read(Dropbox);
        if (!device.rootIsFolder || !dropbox.rootIsFolder) return;
        std::vector<std::string> alike;
        for (const auto& [key, content] : device.files) {
            const auto there = dropbox.files.find(key);
            if (there != dropbox.files.end() && there->second == content) alike.push_back(key);
        }
        if (alike.empty()) return;
        const std::string key = alike[std::uniform_int_distribution<std::size_t>(0, alike.size() - 1)(m_events)];
        const std::string there = dropbox.spelled.at(key);
        const auto slash = there.rfind('/');
        const std::string renamed = (slash == std::string::npos ? "" : there.substr(0, slash + 1)) + "moved " +
                                    (slash == std::string::npos ? there : there.substr(slash + 1));
        if (dropbox.spelled.contains(sync_paths::keyOf(renamed)) || device.spelled.contains(sync_paths::keyOf(renamed))) return;
        ++m_met["a file renamed on Dropbox as it is edited here"];
        moveOn(Dropbox, there, renamed);
        personRemoved(Device, key);
        writeFileOn(Device, device.spelled.at(key), newContent(Device));
    }

    std::vector<std::string> foldersBothSidesHold() {
        const Tree device = read(Device), dropbox = read(Dropbox);
        std::vector<std::string> both;
        for (const auto& key : device.folders)
            if (dropbox.folders.contains(key)) both.push_back(device.spelled.at(key));
        return both;
    }

    // An item of a pair in sync respelt on Dropbox by another device, then a second item made here in the
    // spelling Dropbox has now, by a program: the synced item goes on syncing both ways, the second one never
    // goes up, and once it is removed nothing of the synced item is lost. Before the second item comes, the
    // synced one may be saved by rename (a file written anew, a folder rewritten whole), once and synced, or
    // just before, or both; the second item gets the inode the save just before freed, or one an earlier save
    // freed, or a fresh one. Where it gets the inode the synced item was recorded with and the file system
    // keeps no birth times, nothing tells the two apart: the name syncs as never synced, the first spelling in
    // the folder's order taken, and the person is told so; elsewhere the synced item is told, and nobody is
    // told otherwise.
    void respeltOnDropboxThenASecondSpellingHere(int step) {
        if (!fs::is_directory(accountFile("/Trip")) || !fs::is_directory(localRoot())) return;
        const Tree device = read(Device), dropbox = read(Dropbox);
        if (!device.twins.empty() || !dropbox.twins.empty()) return;
        // An item both sides hold; the run that syncs its respelling brings both sides together too.
        std::vector<std::string> files, folders;
        for (const auto& [key, content] : device.files)
            if (dropbox.files.contains(key)) files.push_back(key);
        for (const auto& key : device.folders)
            if (dropbox.folders.contains(key)) folders.push_back(key);
        const bool isFolder = !folders.empty() && (files.empty() || std::bernoulli_distribution(0.4)(m_events));
        if (!isFolder && files.empty()) return;
        const auto& among = isFolder ? folders : files;
        const std::string key = among[std::uniform_int_distribution<std::size_t>(0, among.size() - 1)(m_events)];
        const auto split = [](const std::string& path) {
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? std::pair<std::string, std::string>{"", path}
                                              : std::pair<std::string, std::string>{path.substr(0, slash + 1), path.substr(slash + 1)};
        };
        const std::string there = dropbox.spelled.at(key), here = device.spelled.at(key);
        const std::string respelt = split(there).first + otherSpelling(split(there).second);
        const std::string twin = split(here).first + split(respelt).second;
        if (respelt == there || twin == here) return;
        const std::string with = "by the runs of step " + std::to_string(step) + " with " + here + " respelt on Dropbox";
        moveOn(Dropbox, there, respelt);
        const RunResult together = drive(false, std::nullopt);
        expectAfterARun(together, with);
        const Tree synced = read(Device);
        const bool inPlace = synced.spelled.contains(key) && synced.spelled.at(key) == here && synced.folders.contains(key) == isFolder &&
                             read(Dropbox).spelled.contains(key) && read(Dropbox).spelled.at(key) == respelt;
        if (!together.clean || !(synced == read(Dropbox)) || !synced.twins.empty() || !inPlace) return;
        ++m_met[isFolder ? "a folder respelt on Dropbox, then a second spelling here" : "a file respelt on Dropbox, then a second spelling here"];

        // Which inode the second item gets, and the saves by rename that free the ones it may get.
        enum { FreedNow, FreedEarlier, Fresh };
        const int given = std::uniform_int_distribution<int>(FreedNow, Fresh)(m_events);
        std::optional<std::uint64_t> freedEarlier, freedNow;
        if (given == FreedEarlier || std::bernoulli_distribution(0.5)(m_events)) {
            freedEarlier = saveHereByRename(key, here, isFolder, false);
            drive(false, std::nullopt);
            expectEveryVersionKept(with);
        }
        if (given == FreedNow || std::bernoulli_distribution(0.5)(m_events))
            freedNow = saveHereByRename(key, here, isFolder, std::bernoulli_distribution(0.5)(m_events));
        const std::uint64_t inode = given == FreedNow ? *freedNow : given == FreedEarlier ? *freedEarlier : velt::testing::InodesHandedOn::unusedInode();
        const bool untold = given == FreedNow && m_births == velt::testing::BirthTimes::Hidden;
        const bool twinSyncs = untold && fs::path(twin).filename().string() < fs::path(here).filename().string();
        const std::string second = "second spelling " + std::to_string(++m_versions);
        note(Device, "a program makes " + twin + " beside " + here +
                         (given == FreedNow ? ", given the inode the save freed" : given == FreedEarlier ? ", given the inode an earlier save freed" : ""));
        touched(key);
        local(isFolder ? twin + "/c.txt" : twin, second);
        m_inodes->handOn(inode, localRoot() / twin);
        ++m_met[std::string(isFolder ? "a folder's" : "a file's") + " second spelling given " +
                (given == FreedNow ? "the inode the synced item freed" : given == FreedEarlier ? "an inode an earlier save freed" : "a fresh inode") +
                (untold ? ", untold" : "")];

        m_untoldMayBeTold = true;
        const RunResult decided = drive(false, std::nullopt);
        m_untoldMayBeTold = false;
        expectEveryVersionKept(with);
        const bool toldUntold = decided.told.find(kUntoldText) != std::string::npos;
        if (untold) EXPECT_TRUE(toldUntold) << "the person not told that which spelling was synced cannot be told " << with << journal();
        else EXPECT_FALSE(toldUntold) << "the person told that which spelling was synced cannot be told, though the synced item can be " << with << journal();
        if (twinSyncs) {
            // Merged as never synced: both versions stay, whatever comes of the program's item.
            m_placeOf[second] = sync_paths::keyOf(isFolder ? twin + "/c.txt" : twin);
            drive(false, std::nullopt);
            expectEveryVersionKept(with);
            removeTheProgramsItem(twin, second);
            const RunResult result = drive(false, std::nullopt);
            expectEveryVersionKept(with);
            if (result.clean) EXPECT_EQ(read(Device), read(Dropbox)) << "work left undone " << with << journal();
            return;
        }
        const auto onDropbox = read(Dropbox);
        EXPECT_FALSE(std::any_of(onDropbox.files.begin(), onDropbox.files.end(), [&](const auto& file) { return file.second == second; }))
            << "the second spelling went up " << with << journal();
        const auto keysOf = [](const std::set<std::string>& names) {
            std::set<std::string> keys;
            for (const auto& name : names) keys.insert(sync_paths::keyOf(name));
            return keys;
        };
        if (isFolder)
            EXPECT_EQ(keysOf(localNames(here)), keysOf(remoteNames("/Trip/" + respelt))) << "the synced folder " << with << journal();
        else EXPECT_EQ(localBytes(here), remoteBytes("/Trip/" + respelt)) << "the synced file " << with << journal();

        // What another device saves into the synced item reaches it, and only it: in a folder, as a file of a
        // name no folder in it has.
        std::string inside = "d.txt";
        while (isFolder && fs::is_directory(accountFile("/Trip/" + respelt + "/" + inside))) inside = "d" + inside;
        const std::string saved = isFolder ? respelt + "/" + inside : respelt;
        const std::string content = newContent(Dropbox);
        personRemoved(Dropbox, sync_paths::keyOf(saved));
        writeFileOn(Dropbox, saved, content);
        drive(false, std::nullopt);
        EXPECT_EQ(localBytes(isFolder ? here + "/" + inside : here), content) << "an edit on Dropbox " << with << journal();

        removeTheProgramsItem(twin, second);
        const RunResult result = drive(false, std::nullopt);
        expectEveryVersionKept(with);
        if (result.clean) EXPECT_EQ(read(Device), read(Dropbox)) << "work left undone " << with << journal();
    }
    // The synced item at `here` saved by rename as a program saves it: a file written anew beside it (with the
    // bytes it held, or new ones) and renamed over it; a folder rewritten whole, its files as they were. Gives
    // the inode freed.
    std::uint64_t saveHereByRename(const std::string& key, const std::string& here, bool isFolder, bool newBytes) {
        const fs::path item = localRoot() / here;
        const std::uint64_t freed = velt::testing::InodesHandedOn::shownInode(item);
        if (!isFolder) {
            const std::string content = newBytes ? newContent(Device) : localBytes(here);
            note(Device, "save " + here + (newBytes ? " = " + content : " unchanged"));
            if (newBytes) {
                personRemoved(Device, key);
                m_placeOf[content] = key;
            }
            saveByRename(here, content);
            return freed;
        }
        note(Device, "rewrite the folder " + here + " by rename");
        const fs::path written = item.parent_path() / ("." + item.filename().string() + ".saving");
        fs::copy(item, written, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(item)) {
            if (!entry.is_regular_file()) continue;
            const WallTime date = FileManager::attributesOfItem(entry.path()).value().modificationDate;
            EXPECT_TRUE(FileManager::setModificationDate(written / fs::relative(entry.path(), item), date).ok());
        }
        fs::remove_all(item);
        fs::rename(written, item);
        return freed;
    }
    // The program's item removed: what it held may go from both sides, as it was merged there when untold.
    void removeTheProgramsItem(const std::string& twin, const std::string& content) {
        note(Device, "the program's " + twin + " removed");
        m_mayVanish.insert(content);
        fs::remove_all(localRoot() / twin);
    }

    // --- Checks.

    // `at` is `place` or a conflicted copy of it, component by component: "a (conflicted copy ...) 2.txt"
    // beside "a.txt", or inside "F (conflicted copy ...)" for "F/a.txt".
    static bool isAtOrBeside(const std::string& at, const std::string& place) {
        auto split = [](const std::string& path) {
            std::vector<std::string> parts;
            std::size_t start = 0;
            for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
                parts.push_back(path.substr(start, slash - start));
            parts.push_back(path.substr(start));
            return parts;
        };
        auto have = split(at);
        auto want = split(place);
        if (have.size() != want.size()) return false;
        for (std::size_t i = 0; i < have.size(); ++i) {
            // A folder a stopped run moved aside to delete, which the next run puts back; a version that
            // arrived in it while it was aside belongs at its name.
            if (const auto before = nameBeforeAside(have[i])) have[i] = *before;
            if (const auto before = nameBeforeAside(want[i])) want[i] = *before;
            if (have[i] == want[i]) continue;
            const auto dot = want[i].rfind('.');
            const bool hasExtension = dot != std::string::npos && dot != 0;
            const std::string stem = hasExtension ? want[i].substr(0, dot) : want[i];
            const std::string extension = hasExtension ? want[i].substr(dot) : std::string();
            if (!have[i].starts_with(stem + " (conflicted copy ") || !have[i].ends_with(extension)) return false;
        }
        return true;
    }

    void expectEveryVersionKept(const std::string& when) {
        const Tree device = read(Device), dropbox = read(Dropbox);
        for (const auto& [content, place] : m_placeOf) {
            if (m_mayVanish.contains(content)) continue;
            std::vector<std::string> found;
            for (const Tree* tree : {&device, &dropbox}) {
                for (const auto& [key, bytes] : tree->files)
                    if (bytes == content) found.push_back(key);
                for (const auto& [path, bytes] : tree->twins)
                    if (bytes == content) found.push_back(sync_paths::keyOf(path));
            }
            const bool kept = std::any_of(found.begin(), found.end(), [&place = place](const auto& at) { return isAtOrBeside(at, place); });
            EXPECT_TRUE(kept) << "\"" << content << "\" (made at " << place << ") lost " << when
                              << (found.empty() ? ": on no side" : ": only elsewhere, at " + found.front()) << journal();
        }
    }

    void expectDeletionsCarried(const std::string& when) {
        const Tree device = read(Device), dropbox = read(Dropbox);
        for (const auto& [content, at] : m_deletedAt) {
            for (const Tree* tree : {&device, &dropbox}) {
                const auto found = tree->files.find(at);
                EXPECT_FALSE(found != tree->files.end() && found->second == content)
                    << "\"" << content << "\", deleted at " << at << ", is back " << when << journal();
            }
        }
    }

    void expectAfterARun(const RunResult& result, const std::string& when) {
        expectEveryVersionKept(when);
        expectFoldersStayDeleted(when, result.clean);
        if (!result.clean) return;
        EXPECT_EQ(read(Device), read(Dropbox)) << "work left undone " << when << journal();
        expectDeletionsCarried(when);
        m_movedAlikeOnBothSides.clear();  // recorded where they are now
    }

    // A folder deleted on the device and held aside by a stopped run is never made again there, and is gone from
    // Dropbox too once a run goes clean.
    void expectFoldersStayDeleted(const std::string& when, bool clean) {
        const Tree device = read(Device), dropbox = clean ? read(Dropbox) : Tree{};
        for (const auto& folder : m_foldersToStayDeleted) {
            for (const Tree* tree : {&device, &dropbox}) {
                // A file made at its name is the person's: only the folder may not come back.
                const bool twin = std::any_of(tree->twins.begin(), tree->twins.end(), [&](const auto& held) {
                    return sync_paths::keyOf(held.first) == folder && held.second.empty();
                });
                EXPECT_FALSE(tree->folders.contains(folder) || twin)
                    << "the folder " << folder << ", deleted on the device and held aside by a stopped run, is back "
                    << (tree == &device ? "here " : "on Dropbox ") << when << journal();
            }
        }
    }

    // The person touched the item at `key`: a folder at, above or below it deleted earlier may rightly be back.
    void touched(const std::string& key) {
        std::erase_if(m_foldersToStayDeleted, [&](const std::string& folder) {
            return key == folder || sync_paths::isBelow(key, folder) || sync_paths::isBelow(folder, key);
        });
    }

    std::mt19937_64 m_random;
    std::mt19937_64 m_events;  // for the events added since the default walks were chosen
    velt::testing::BirthTimes m_births = velt::testing::BirthTimes::Shown;
    std::optional<velt::testing::InodesHandedOn> m_inodes;
    std::optional<std::uint64_t> m_lastFreed;             // the inode the last save by rename freed
    std::vector<std::string> m_journal;  // the walk so far, shown with a failure
    std::map<std::string, std::string> m_placeOf;    // each version the person made -> the key it belongs at
    std::set<std::string> m_mayVanish;               // versions the person removed or overwrote
    std::map<std::string, std::string> m_deletedAt;  // version -> the key the person deleted it at
    std::set<std::string> m_movedAlikeOnBothSides;   // versions moved to the same place on both sides since the last clean run
    // Folders the person deleted on the device that a stopped run held aside, by key: nothing new was in them,
    // so once back at their names they go. A change of the person's at, above or below one takes it out.
    std::set<std::string> m_foldersToStayDeleted;
    double m_lastRunLength = 0.05;
    int m_versions = 0;
    bool m_personActing = false;
    bool m_untoldMayBeTold = false;  // the run may say that which spelling of a name was synced cannot be told
    // How often the walk met each of the rarer meetings, printed after it: what a set of walks covers.
    std::map<std::string, int> m_met;
    std::string m_stoppedAside;  // the folder a run was stopped with aside on Dropbox
    std::string m_onItsWayUp;    // the Dropbox path of an upload sent, whose device file is edited before its answer
    bool m_runNext = false;      // the next step is a run
    const std::string m_serviceToken = m_service->issueTokens().first;
};

// Engines broken on purpose, one rule each, are each caught by at least two of these walks as the test
// command runs them: a plan that never deletes, a download over a device edit made meanwhile, a Dropbox delete
// without its revision, the pair's folder taken for one while a file, a change on both sides settled by the
// newer one, a device file deleted without a fresh look, a Dropbox folder deleted without being moved aside
// and looked at, or deleted aside without a look, a second spelling synced by its spelling or by its inode
// alone, a folder left aside put back only under its own name, a folder arriving in one moved aside unseen, a
// free name overwritten by a download, the name a folder aside goes back to decided on in the same pass, a
// folder or a file taking back that name unseen, an old device identity kept after a save by rename, folders'
// identities left unrecorded, spellings that cannot be told apart not left alone. docs/sync-windows.md has
// the table: which walk catches each, at which step and by which check. `met:` after each walk says how often
// it met the rarer meetings.
const std::vector<DropboxFolderSyncPropertyTest::Walk> DropboxFolderSyncPropertyTest::kDefaultWalks = {
    {11, 120},
    {14, 120},
    {19, 120},
    {22, 120},
};

TEST_F(DropboxFolderSyncPropertyTest, EveryVersionSurvivesDeletionsTravelAndBothSidesMeet) {
    for (const Walk& walk : walksToTake()) {
        std::cout << "sync property test seed " << walk.seed << ", " << walk.steps << " steps (replay: VELT_SYNC_SEED="
                  << walk.seed << " VELT_SYNC_STEPS=" << walk.steps << ")" << std::endl;
        SCOPED_TRACE("seed " + std::to_string(walk.seed));
        startWalk(walk);
        for (int step = 0; step < walk.steps && !HasFailure(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            m_env.advanceBy(1);
            if (std::bernoulli_distribution(0.05)(m_events)) saveUnchangedByRename();
            // After a stop with a folder aside the next run comes at once, with the name taken again or not.
            if (!std::exchange(m_runNext, false)) {
                if (chance(0.04)) {
                    replaceRoot(chance(0.5) ? Device : Dropbox);
                    continue;
                }
                if (chance(0.1)) restoreDropboxRootIfAFile();
                if (chance(0.04) || std::bernoulli_distribution(0.015)(m_events)) {
                    respeltOnDropboxThenASecondSpellingHere(step);
                    continue;
                }
                if (std::bernoulli_distribution(0.03)(m_events)) {
                    renamedOnDropboxAndEditedHere();
                    continue;
                }
                if (!chance(0.15)) {
                    change(chance(0.5) ? Device : Dropbox);
                    continue;
                }
            }
            const RunResult result = run();
            expectAfterARun(result, "by the run of step " + std::to_string(step) + (result.fault.empty() ? "" : " with " + result.fault));
        }
        std::cout << "  met:";
        for (const auto& [what, count] : m_met) std::cout << " " << what << " " << count << ";";
        std::cout << std::endl;
        if (HasFailure()) return;

        restoreDropboxRootIfAFile();
        const RunResult result = drive(false, std::nullopt);
        EXPECT_TRUE(result.clean) << alertMessage();
        expectEveryVersionKept("by the final run");
        EXPECT_EQ(read(Device), read(Dropbox)) << "after the final run";
        expectDeletionsCarried("after the final run");
        expectFoldersStayDeleted("after the final run", true);
    }
}

}  // namespace
