/*
 * Drives the stored sync status through its loads, saves and noted steps, then checks what a newly
 * loaded store reads back or which bytes lie on disk. The state lives in two places: the status
 * file and a journal beside it. Noted steps go to the journal, a save replaces one folder's part
 * of the file and folds the journal in, and a load combines both. A saved state is therefore
 * checked through a second store, since the first one's memory would prove nothing about the disk.
 * Saving an equal status writes nothing, so tests that need a write change the revision text.
 */
#include "services/SyncStatusStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/UserDefaults.h"
#include "state/UserDefaultKeys.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::foundation;

// Offsets may be negative: the JSON text test passes -n to get dates before the base that differ
// from the positive ones.
WallTime timeAt(std::int64_t seconds) {
    return WallTime(std::chrono::seconds(1'797'242'400 + seconds));
}

// `count` files and a folder, each entry telling which of two versions of the status it belongs to.
SyncStatus statusOf(int count, const std::string& rev) {
    // For example, statusOf(3, "a") holds folder/file-0.bin to folder/file-2.bin, the last with
    // size 2, revision "a-2" and hash "hash a". Changing only `rev` therefore changes the record
    // of each file while the keys stay equal.
    SyncStatus status;
    for (int i = 0; i < count; ++i) {
        const std::string key = "folder/file-" + std::to_string(i) + ".bin";
        status.files[key] = {timeAt(i),
                             true,
                             {static_cast<std::uint64_t>(i), timeAt(i)},
                             rev + "-" + std::to_string(i),
                             "hash " + rev};
    }
    // The folder's date depends on neither argument, so two versions differ in their files alone
    // and their folders can be compared whichever version was read.
    status.folders["folder"] = timeAt(0);
    return status;
}

// Compares files and folders only. Device items and the pair identity are not looked at, so a test
// that cares about those has to check them itself.
void expectSame(const SyncStatus& actual, const SyncStatus& expected) {
    EXPECT_EQ(actual.files, expected.files);
    EXPECT_EQ(actual.folders, expected.folders);
}

// Tells a replaced file from an untouched one, since a new file put in the old one's place has
// another inode. A file that cannot be examined gives 0, so two missing files would look
// unchanged; callers first assert that a save succeeded.
std::uint64_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SyncStatusStoreTest : public ::testing::Test {
protected:
    velt::testing::TestEnvironment m_env;
    // The numbers are device, inode and birth time in nanoseconds, in that order. The
    // entry-by-entry test writes the same 1, 2 and 3 as JSON text and expects this value, so the
    // two must change together.
    const SyncPairIdentity m_identity{"id:trip", 1, 2, 3};
};

// Covers both shapes an old entry can have, a bare date and a dictionary. Keys are stored with
// mixed case and read back in lower case relative to the folder, so "/Trip/A.txt" is found as
// "a.txt" below "/trip".
TEST_F(SyncStatusStoreTest, TheUserDefaultsStatusMovesIntoTheFileOnce) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(
        Value::Dictionary{
            {"/Trip/A.txt", Value(timeAt(5))},
            {"/trip/b.txt", Value(Value::Dictionary{{"date", Value(timeAt(6))},
                                                    {"size", Value(std::int64_t{7})},
                                                    {"modified", Value(std::int64_t{8'000'000'123})},
                                                    {"rev", Value("r1")},
                                                    {"contentHash", Value("h1")}})},
            {"/Work/w.txt", Value(timeAt(9))}},
        user_default_keys::kDropboxSyncFiles);
    defaults.setObject(Value::Dictionary{{"/Trip/Sub", Value(timeAt(1))}},
                       user_default_keys::kDropboxSyncFolders);

    // No save is called in this test: the load itself must move the entries, write the file and
    // empty both defaults.
    const SyncStatus trip = SyncStatusStore::load().statusBelow("/trip");
    EXPECT_EQ(trip.files.at("a.txt"), SyncRecord{timeAt(5)});
    // 8'000'000'123 is eight seconds and 123 nanoseconds, so a modification time cut to whole
    // seconds or microseconds on the way would fail here.
    EXPECT_EQ(
        trip.files.at("b.txt"),
        (SyncRecord{timeAt(6), true, {7, WallTime(std::chrono::nanoseconds(8'000'000'123))}, "r1", "h1"}));
    EXPECT_EQ(trip.folders, (std::map<std::string, WallTime>{{"sub", timeAt(1)}}));
    EXPECT_TRUE(fs::exists(SyncStatusStore::location()));
    EXPECT_TRUE(defaults.dictionaryForKey(user_default_keys::kDropboxSyncFiles).empty()) << "moved, not copied";
    EXPECT_TRUE(defaults.dictionaryForKey(user_default_keys::kDropboxSyncFolders).empty());

    // Entries an earlier version might still write are not taken again over the file's.
    defaults.setObject(Value::Dictionary{{"/trip/stale.txt", Value(timeAt(1))}},
                       user_default_keys::kDropboxSyncFiles);
    // The file now exists, so the defaults are no longer a source: "/trip" keeps its two entries,
    // where taking stale.txt would make three.
    const auto store = SyncStatusStore::load();
    EXPECT_EQ(store.statusBelow("/trip").files.size(), 2u);
    EXPECT_EQ(store.statusBelow("/work").files.size(), 1u);
}

// Follows one store through an equal save, a save over another store's work and a removal.
TEST_F(SyncStatusStoreTest, ASaveReplacesOnlyItsFolderAndWritesOnlyWhatChanged) {
    auto first = SyncStatusStore::load();
    ASSERT_TRUE(first.save("/trip", statusOf(3, "a"), m_identity).ok());
    ASSERT_TRUE(first.save("/trip2", statusOf(1, "other"), {}).ok());
    // Taken after both saves, so that only the repeated save below could change it.
    const std::uint64_t written = inodeOf(SyncStatusStore::location());

    auto again = SyncStatusStore::load();
    ASSERT_TRUE(again.save("/trip", statusOf(3, "a"), m_identity).ok());
    EXPECT_EQ(inodeOf(SyncStatusStore::location()), written) << "nothing changed, nothing written";

    // Another store saved meanwhile: what it wrote for the other folder stays.
    auto meanwhile = SyncStatusStore::load();
    // `again` was loaded before this save and has no "/work" in memory. Its next save must start
    // from what is on disk, or these two entries would be lost.
    ASSERT_TRUE(meanwhile.save("/work", statusOf(2, "w"), {}).ok());
    ASSERT_TRUE(again.save("/trip", statusOf(4, "b"), m_identity).ok());

    const auto read = SyncStatusStore::load();
    expectSame(read.statusBelow("/trip"), statusOf(4, "b"));
    expectSame(read.statusBelow("/trip2"), statusOf(1, "other"));
    expectSame(read.statusBelow("/work"), statusOf(2, "w"));
    EXPECT_EQ(read.identity("/trip"), m_identity);

    // Works on the disk and not on a store already loaded, which is why the result is read through
    // another load.
    SyncStatusStore::forgetBelow("/trip");
    const auto forgotten = SyncStatusStore::load();
    EXPECT_TRUE(forgotten.statusBelow("/trip").files.empty());
    EXPECT_EQ(forgotten.identity("/trip"), SyncPairIdentity{});
    SCOPED_TRACE("a name that merely begins the same");
    expectSame(forgotten.statusBelow("/trip2"), statusOf(1, "other"));
}

// A run compares the status on disk before its listing left with what its read of the status saw:
// any write in between, a journalled step or a whole save, must show; a read must not.
TEST_F(SyncStatusStoreTest, WhatIsOnDiskChangesWithEveryWriteAndWithNoRead) {
    SyncStatusStore store = SyncStatusStore::load();
    ASSERT_TRUE(store.save("/trip", statusOf(3, "a"), m_identity).ok());
    // The value covers the file and the journal together, while its `file` part covers the status
    // file alone; the checks below rely on that difference.
    const auto saved = SyncStatusStore::onDisk();
    EXPECT_TRUE(saved.file.exists);
    SyncStatusStore::load();
    EXPECT_EQ(SyncStatusStore::onDisk(), saved) << "a read wrote nothing";

    store.noteFolder("/trip", "new", timeAt(9), nullptr);
    const auto journalled = SyncStatusStore::onDisk();
    EXPECT_NE(journalled, saved) << "a step of another run";
    // A noted step touches only the journal, so the whole value differs while the file's part
    // stays equal.
    EXPECT_EQ(journalled.file, saved.file);

    store.noteFolder("/trip", "newer", timeAt(9), nullptr);
    // Compared with the value after the first step, not with `saved`: growth of a journal that
    // already exists must show, not just its appearance.
    EXPECT_NE(SyncStatusStore::onDisk(), journalled) << "each step";

    // Revision "b" makes this a real change; saving the "a" status again could leave the file as
    // it was.
    ASSERT_TRUE(SyncStatusStore::load().save("/trip", statusOf(3, "b"), m_identity).ok());
    EXPECT_NE(SyncStatusStore::onDisk().file, saved.file) << "a save";
}

TEST_F(SyncStatusStoreTest, AnUnreadableFileIsAStatusThatKnowsNothing) {
    // Nothing has been saved yet, and an output stream does not create missing directories.
    fs::create_directories(SyncStatusStore::location().parent_path());
    for (const std::string bytes : {"", "{\"format\":1,\"files\":{\"/trip/a.t", "not json", "{\"format\":99}"}) {
        SCOPED_TRACE(bytes);
        // The stream is a temporary, closed at the end of this statement, so the bytes have
        // reached the file before the load reads it. Truncating removes the previous case's text.
        std::ofstream(SyncStatusStore::location(), std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_TRUE(SyncStatusStore::load().statusBelow("/trip").files.empty());
    }
}

// The file is read member by member: whatever order they come in, entries of earlier versions and
// members of an unexpected kind read as they always did, and nothing inside an unknown member counts.
TEST_F(SyncStatusStoreTest, AFileOfAnyShapeThatParsesReadsEntryByEntry) {
    // Plain nanosecond counts, as the file holds them, so 5000000000 in the text is
    // ns(5'000'000'000) here.
    const auto ns = [](std::int64_t n) { return WallTime(std::chrono::nanoseconds(n)); };
    struct Case {
        const char* what;
        std::string bytes;
        SyncStatus expected;
    };
    // In the second case, "extra" holds a nested "files" whose x.txt must not appear, and the
    // "rev" inside "more" must not replace the entry's own "r". The string entry b.txt is dropped,
    // while c.txt keeps its date 8 although its revision is a number. Of the folders only "f" has
    // a numeric date, so only it remains. In the first case "format" comes last, which must not
    // matter.
    const std::vector<Case> cases = {
        {"an entry of an earlier version knows only its date",
         R"({"files":{"/trip/a.txt":{"date":5000000000}},"folders":{"/trip/f":7},"format":1})",
         {{{"a.txt", SyncRecord{ns(5'000'000'000)}}}, {{"f", ns(7)}}}},
        {"members of another kind or unknown are skipped",
         R"({"format":1,"extra":[1,{"files":{"/trip/x.txt":{"date":1}}}],"generation":4,)"
         R"("files":{"/trip/a.txt":{"more":{"rev":"x"},"date":1,"rev":"r","size":2,"modified":3,"contentHash":"h"},)"
         R"("/trip/b.txt":"not an entry","/trip/c.txt":{"rev":7,"date":8},"/work/w.txt":{"date":1}},)"
         R"("folders":{"/trip/f":9,"/trip/g":"x","/trip/h":{"date":1}}})",
         {{{"a.txt", SyncRecord{ns(1), true, {2, ns(3)}, "r", "h"}}, {"c.txt", SyncRecord{ns(8)}}}, {{"f", ns(9)}}}},
    };
    fs::create_directories(SyncStatusStore::location().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(SyncStatusStore::location(), std::ios::binary | std::ios::trunc) << c.bytes;
        expectSame(SyncStatusStore::load().statusBelow("/trip"), c.expected);
    }
    // The pair is read although the document has no "files" or "folders", and its unknown "other"
    // member is passed over.
    std::ofstream(SyncStatusStore::location(), std::ios::binary | std::ios::trunc)
        << R"({"format":1,"pairs":{"/trip":{"dropboxId":"id:trip","device":1,"inode":2,"born":3,"other":[]}}})";
    EXPECT_EQ(SyncStatusStore::load().identity("/trip"), m_identity);
}

// What a run learned step by step survives a stop before its save; once saved, the journal is folded in.
TEST_F(SyncStatusStoreTest, StepsNotedBeforeAStopAreReadBack) {
    // The name is spelled out here, so it has to follow the name the store uses.
    const fs::path journal = SyncStatusStore::location().parent_path() / "DropboxSyncStatus.journal";
    ASSERT_TRUE(SyncStatusStore::load().save("/trip", statusOf(2, "a"), m_identity).ok());
    {
        // The scope ends this store without a save, so what the next load finds can only have come
        // from the disk.
        auto run = SyncStatusStore::load();
        const SyncRecord downloaded{timeAt(50), true, {9, timeAt(50)}, "r9", "h9"};
        run.noteFile("/trip", "new.txt", &downloaded, nullptr);
        // A null record notes that the file is forgotten; the expected status below erases the
        // same key.
        run.noteFile("/trip", "folder/file-0.bin", nullptr, nullptr);
        run.noteFolder("/trip", "made", timeAt(51), nullptr);
        // With these flags the entry of the folder itself goes, but files under it stay:
        // folder/file-1.bin is still in the expected status.
        run.noteForgotten("/trip", "folder", false, true);
    }  // stopped here: no save
    // The fragment has neither closing quote nor newline. It must be dropped without costing the
    // whole lines before it.
    std::ofstream(journal, std::ios::app) << "{\"op\":\"file\",\"key\":\"/trip/cut";  // a line cut short

    SyncStatus expected = statusOf(2, "a");
    expected.files["new.txt"] = {timeAt(50), true, {9, timeAt(50)}, "r9", "h9"};
    expected.files.erase("folder/file-0.bin");
    expected.folders = {{"made", timeAt(51)}};
    auto next = SyncStatusStore::load();
    expectSame(next.statusBelow("/trip"), expected);

    // The journal's steps are now part of the status. The load after this finds no journal, so it
    // shows that the file alone carries them.
    ASSERT_TRUE(next.save("/trip", expected, m_identity).ok());
    EXPECT_FALSE(fs::exists(journal)) << "folded into the file";
    expectSame(SyncStatusStore::load().statusBelow("/trip"), expected);
}

// The file and the journal hold the very text JSON documents of the status and its steps write, whatever
// the names hold.
TEST_F(SyncStatusStoreTest, TheFileAndTheJournalAreTheTextOfTheirDocuments) {
    using nlohmann::json;
    // Each name needs its own treatment in JSON text: quotes, backslashes, control characters,
    // multi-byte characters, invalid bytes. The explicit length 5 keeps the text after the NUL,
    // which a plain literal would lose. The empty name gives keys such as "/trip//exact" and
    // "/trip/".
    const std::vector<std::string> names = {"plain.txt",        "quote\".txt",  "back\\slash",   "tab\tand\nnewline",
                                            std::string("nul\0x", 5), "\x01\x1f\x7f", "été 日本 😀", "not utf-8 \xff\xfe",
                                            ""};
    const auto ns = [](WallTime time) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    };
    const SyncPairIdentity identity{"id:\"odd\"\\", 7, 8, -9};
    SyncStatus status;
    json files = json::object(), folders = json::object(), deviceIds = json::object(), devices = json::object();
    std::uint64_t n = 1;
    for (const auto& name : names) {
        const SyncRecord exact{timeAt(n), true, {n, timeAt(n + 1), timeAt(n + 2)}, "rev " + name, "hash " + name};
        // Builds the status and the JSON expected for it side by side; a field added to the record
        // has to be added to both.
        status.files[name + "/exact"] = exact;
        files["/trip/" + name + "/exact"] = {{"date", ns(exact.date)},
                                             {"size", exact.device.size},
                                             {"modified", ns(exact.device.modified)},
                                             {"changed", ns(exact.device.changed)},
                                             {"rev", exact.rev},
                                             {"contentHash", exact.contentHash}};
        // A record with only a date is written with only its "date" member, not with empty or zero
        // values for the rest.
        status.files[name + "/dated"] = SyncRecord{timeAt(-static_cast<std::int64_t>(n))};
        files["/trip/" + name + "/dated"] = {{"date", ns(timeAt(-static_cast<std::int64_t>(n)))}};
        status.folders[name] = timeAt(n);
        folders["/trip/" + name] = ns(timeAt(n));
        // Every other item as an earlier version recorded it, by its inode alone.
        if (n % 2 == 0) {
            status.devices[name] = DeviceIdentity{n};
            deviceIds["/trip/" + name] = n;
        } else {
            // For n = 1 this is inode 1, born 1000, name "plain.txt", written as an object under
            // "devices"; for n = 2 the bare number 2 goes under "deviceIds". The last name, n = 9,
            // is empty but present, so its object still has a "name".
            status.devices[name] = DeviceIdentity{n, static_cast<std::int64_t>(n) * 1000, name};
            devices["/trip/" + name] = {{"born", n * 1000}, {"inode", n}, {"name", name}};
        }
        ++n;
    }
    ASSERT_TRUE(SyncStatusStore::load().save("/trip", status, identity).ok());

    const json pairs = {{"/trip", {{"dropboxId", identity.dropboxId}, {"device", identity.device},
                                   {"inode", identity.inode}, {"born", identity.bornNanoseconds}}}};
    // The order written here does not matter: nlohmann's default object sorts its keys, so the
    // store must write its members and entries sorted as well. Generation is 1 because this is the
    // first save.
    const json document{{"format", 1}, {"generation", 1}, {"files", files}, {"folders", folders}, {"pairs", pairs},
                        {"deviceIds", deviceIds}, {"devices", devices}};
    const auto textOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Compact output with characters beyond ASCII kept as UTF-8. The replace handler is needed for
    // the name with invalid bytes, on which the default handler would throw.
    const auto dumped = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
    EXPECT_EQ(textOf(SyncStatusStore::location()), dumped(document));

    // And each step a run notes is the line its document writes: with a device item, without, a file forgotten.
    auto run = SyncStatusStore::load();
    std::string expectedLines;
    for (const auto& name : names) {
        // Notes a step and adds the line it should produce, so both sides keep the same order.
        // Without a record the line has no device members either, even when a device is passed, as
        // in the third call below. A birth time of 0 or an absent name is left out, so an item
        // known by inode alone gives just "deviceId".
        const auto step = [&](const std::string& key, const SyncRecord* record, const DeviceIdentity* device) {
            run.noteFile("/trip", key, record, device);
            json line{{"op", "file"}, {"key", "/trip/" + key}, {"generation", 1}};
            if (record) line["record"] = files["/trip/" + key];
            if (record && device) {
                line["deviceId"] = device->inode;
                if (device->bornNanoseconds != 0) line["born"] = device->bornNanoseconds;
                if (device->name) line["name"] = *device->name;
            }
            expectedLines += dumped(line) + "\n";
        };
        step(name + "/exact", &status.files.at(name + "/exact"), &status.devices.at(name));
        step(name + "/dated", &status.files.at(name + "/dated"), nullptr);
        step(name + "/exact", nullptr, &status.devices.at(name));
    }
    // Compares the whole journal, so an extra, missing or reordered line fails, as does a missing
    // final newline.
    EXPECT_EQ(textOf(SyncStatusStore::location().parent_path() / "DropboxSyncStatus.journal"), expectedLines);
}

// The journal goes from under a run that keeps noting steps: what the run notes next is still read back.
TEST_F(SyncStatusStoreTest, StepsNotedAfterTheJournalWentAreReadBack) {
    const fs::path library = SyncStatusStore::location().parent_path();
    const fs::path journal = library / "DropboxSyncStatus.journal";
    struct Case {
        const char* what;
        bool savedFirst;
        // The functions hold `journal` and `library` by reference, so both must outlive the cases.
        std::function<void()> takeAway;
    };
    const std::vector<Case> cases = {
        {"the journal removed", true, [&] { fs::remove(journal); }},
        {"its folder removed, no status saved yet", false, [&] { fs::remove_all(library); }},
    };
    const SyncRecord before{timeAt(60), true, {6, timeAt(60)}, "r6", "h6"};
    const SyncRecord after{timeAt(70), true, {7, timeAt(70)}, "r7", "h7"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from nothing; otherwise after.txt from the previous case would still be
        // found and hide a lost step.
        fs::remove_all(library);
        if (c.savedFirst) ASSERT_TRUE(SyncStatusStore::load().save("/trip", statusOf(1, "a"), m_identity).ok());
        auto run = SyncStatusStore::load();
        run.noteFile("/trip", "before.txt", &before, nullptr);
        // Makes sure there is a journal to take away. On POSIX a write to a removed file that is
        // still open succeeds, yet nobody can find it by its path, so the same `run` has to note
        // the next step.
        ASSERT_TRUE(fs::exists(journal));
        c.takeAway();
        run.noteFile("/trip", "after.txt", &after, nullptr);

        const SyncStatus read = SyncStatusStore::load().statusBelow("/trip");
        // Only the later step is looked for, as the earlier one went with the journal. Using find
        // lets a missing entry fail the check instead of throwing.
        const auto found = read.files.find("after.txt");
        EXPECT_TRUE(found != read.files.end() && found->second == after) << "the step noted after went nowhere";
    }
}

// A program stopped at any moment of a save (kill -9) leaves the old status or the new one, whole.
TEST_F(SyncStatusStoreTest, AStopDuringASaveLeavesTheOldOrTheNewStatusWhole) {
    // Each of the 400 records differs between the versions in revision and hash, so a mixture or a
    // shortened status equals neither.
    const SyncStatus versionA = statusOf(400, "a"), versionB = statusOf(400, "b");
    ASSERT_TRUE(SyncStatusStore::load().save("/trip", versionA, m_identity).ok());
    for (int round = 1; round <= 9; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child must never return into the test runner: it saves until killed, or leaves
            // through _exit, which runs no exit handlers inherited from the parent.
            auto store = SyncStatusStore::load();
            // Alternating the versions gives each save after the first of a round something new to
            // write.
            for (int save = 0;; ++save) {
                const char starting = 's';
                // One byte announces that a save is about to start, which lets the parent time its
                // kill by counting bytes.
                if (::write(ready[1], &starting, 1) != 1) ::_exit(1);
                if (!store.save("/trip", save % 2 ? versionA : versionB, m_identity).ok()) ::_exit(2);
            }
        }
        ::close(ready[1]);
        // Stopped as its first, second or third save begins, or somewhere inside it.
        for (int started = 0; started < 1 + round % 3;) {
            // Rounds 1, 2 and 3 wait for 2, 3 and 1 bytes, and the pattern repeats. The parent has
            // closed its own writing end, so a child that ends early makes the read return 0 and
            // fail instead of blocking.
            char got;
            ASSERT_EQ(::read(ready[0], &got, 1), 1);
            ++started;
        }
        ::kill(child, SIGKILL);
        int how = 0;
        ASSERT_EQ(::waitpid(child, &how, 0), child);
        ::close(ready[0]);
        // Exit code 1 means the announcement failed and 2 that a save failed; in both cases the
        // round stopped no running save.
        EXPECT_TRUE(WIFSIGNALED(how)) << "the child ended on its own: " << how;

        const SyncStatus left = SyncStatusStore::load().statusBelow("/trip");
        const bool isA = left.files == versionA.files, isB = left.files == versionB.files;
        EXPECT_TRUE(isA || isB) << left.files.size() << " entries, neither version whole";
        EXPECT_EQ(left.folders, versionA.folders);
    }
    // The next save sweeps away what the stopped saves left half-written beside the status.
    ASSERT_TRUE(SyncStatusStore::load().save("/trip", statusOf(1, "c"), m_identity).ok());
    for (const auto& entry : fs::directory_iterator(SyncStatusStore::location().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().find(".tmp-") != std::string::npos) << entry.path();
}

}  // namespace
