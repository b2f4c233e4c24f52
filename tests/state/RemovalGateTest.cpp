/*
 * Checks that removing or replacing an item on the device touches it only while it is still in the
 * state in which it was listed or written. Each test lays files under the test's Documents, takes
 * a listed item or a written record of them, changes the disk afterwards and hands that record to
 * the gate. The outcome is then held against the disk: what was left has to be named, and the rest
 * has to be gone. The order matters, since a state read after the change would make the changed
 * item the expected one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "state/DeviceListingTime.h"
#include "state/RemovalGate.h"
#include "support/TestEnvironment.h"
#include "support/OtherProgram.h"

namespace {

namespace fs = std::filesystem;
using Why = RemovalOutcome::Why;

// The program's own items and the person's, on the device, and what another device (or the person)
// does to them before the gate removes them.
class RemovalGateTest : public ::testing::Test {
protected:
    fs::path docs() { return env.home().documents(); }
    // Makes missing parent folders and truncates a file that is already there, so the same call
    // both creates a file and saves over it. The scope object lives to the end of the function and
    // so covers the folders as well as the bytes.
    void write(const std::string& path, const std::string& text = "x") {
        const velt::testing::OtherProgram laidIn;
        fs::create_directories((docs() / path).parent_path());
        std::ofstream(docs() / path) << text;
    }
    // The empty folder part puts the name at the top of Documents, which is where listed() looks
    // for it.
    static FileAddress at(const std::string& name) { return {Storage::Device, "", name}; }
    // Reads the kind, the time and the item's state from the disk at the moment of the call. A
    // test therefore calls it before the change it wants noticed, and again when it wants the
    // changed item accepted.
    ListedItem listed(const std::string& name) {
        ListedItem item(at(name), fs::is_directory(docs() / name), deviceListingTime());
        item.device = platform::foundation::DeviceItemState::of(docs() / name);
        return item;
    }
    // Keeps the order the gate reported, so comparing the result with a vector checks the order
    // too.
    static std::vector<std::string> leftPaths(const RemovalOutcome& outcome) {
        std::vector<std::string> paths;
        for (const auto& left : outcome.left) paths.push_back(left.path);
        return paths;
    }
    // The program writes "Album" with a file and a subfolder holding one; the record is made as it writes.
    WrittenRecord::Writing writeAlbum() {
        // Opened before the folder exists. The paths given to it below are relative to Album, and
        // the empty one is Album itself; each is recorded after the item is on disk, because a
        // missing item can't be recorded.
        WrittenRecord::Writing writing(at("Album"));
        write("Album/a.txt");
        EXPECT_TRUE(writing.wroteOnDevice("").ok());
        EXPECT_TRUE(writing.wroteOnDevice("a.txt").ok());
        // Adds Sub to Album after Album's own entry was made. The case with no change still
        // expects Album to go, so the program's own later writes into a folder must not count as
        // someone else's.
        write("Album/Sub/b.txt");
        EXPECT_TRUE(writing.wroteOnDevice("Sub").ok());
        EXPECT_TRUE(writing.wroteOnDevice("Sub/b.txt").ok());
        return writing;
    }
    velt::testing::TestEnvironment env;
};


TEST_F(RemovalGateTest, WhatTheProgramWroteGoesAndWhatAnotherSavedIntoItStaysNamed) {
    // The outcome has to name exactly what is in left, while stays is looked for on the disk. An
    // empty stays also means that Album itself must be gone.
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::vector<std::string> left;
        std::vector<std::string> stays;
    };
    const std::vector<Case> cases = {
        {"nothing written meanwhile", [] {}, {}, {}},
        {"a file saved into the folder", [this] { write("Album/late.txt"); },
         {"Album/late.txt"}, {"Album/late.txt"}},
        {"a file saved into its subfolder", [this] { write("Album/Sub/late.txt"); },
         {"Album/Sub/late.txt"}, {"Album/Sub/late.txt"}},
        {"a written file saved over", [this] { write("Album/a.txt", "another's words"); },
         {"Album/a.txt"}, {"Album/a.txt"}},
        {"a written file replaced by a folder", [this] {
             // The path stays the same and only the kind of item changes, so a record that went by
             // the name alone would remove the folder.
             fs::remove(docs() / "Album/Sub/b.txt");
             fs::create_directory(docs() / "Album/Sub/b.txt");
         }, {"Album/Sub/b.txt"}, {"Album/Sub/b.txt"}},
    };
    for (const Case& c : cases) {
        // Clears what the case before left standing, so that Album is wholly the program's writing
        // when the record is made.
        fs::remove_all(docs() / "Album");
        auto writing = writeAlbum();
        c.apply();
        const RemovalOutcome outcome = RemovalGate::remove(writing.record());
        EXPECT_EQ(leftPaths(outcome), c.left) << c.change;
        // Leaving a changed item is an ordinary result and is not reported as a failure.
        EXPECT_FALSE(outcome.failure) << c.change;
        // Album has to outlive the removal when something inside stays: with late.txt saved into
        // it, the folder must still be there to hold that file.
        EXPECT_EQ(fs::exists(docs() / "Album"), !c.stays.empty()) << c.change;
        for (const auto& path : c.stays) EXPECT_TRUE(fs::exists(docs() / path)) << c.change << ": " << path;
    }
}

TEST_F(RemovalGateTest, ListedItemGoesOnlyWhileItIsTheOneListed) {
    write("Notes.txt");
    auto item = listed("Notes.txt");
    // The file grows from 1 byte to 28, so the change does not rest on the file's time alone.
    write("Notes.txt", "saved over by another device");
    RemovalOutcome outcome = RemovalGate::remove(item);
    EXPECT_EQ(leftPaths(outcome), std::vector<std::string>{"Notes.txt"});
    EXPECT_TRUE(outcome.leftAny(Why::Changed));
    EXPECT_TRUE(fs::exists(docs() / "Notes.txt"));

    // The same file goes once it is listed again, since the new listing describes what is on the
    // disk now.
    item = listed("Notes.txt");
    EXPECT_TRUE(RemovalGate::remove(item).removedAll());
    EXPECT_FALSE(fs::exists(docs() / "Notes.txt"));
}

TEST_F(RemovalGateTest, ListedFolderKeepsWhatWasSavedAfterTheListing) {
    write("Shared/old.txt");
    // The listing falls between the two writes with no pause, so old.txt has to count as seen and
    // late.txt as new.
    const auto item = listed("Shared");
    write("Shared/late.txt");
    const RemovalOutcome outcome = RemovalGate::remove(item);
    EXPECT_EQ(leftPaths(outcome), std::vector<std::string>{"Shared/late.txt"});
    EXPECT_FALSE(fs::exists(docs() / "Shared/old.txt"));
    EXPECT_TRUE(fs::exists(docs() / "Shared/late.txt"));
    EXPECT_EQ(outcome.leftNames(), "\"Shared/late.txt\"");
}

TEST_F(RemovalGateTest, ALinkGoesAsALinkNeverWhatItLeadsTo) {
    write("keep/precious.txt");
    write("tree/sub/a.txt");
    // The link sits two levels down and leads out of the tree, so a removal that followed it would
    // empty keep.
    fs::create_directory_symlink(docs() / "keep", docs() / "tree/sub/link");
    EXPECT_TRUE(RemovalGate::remove(listed("tree")).removedAll());
    EXPECT_FALSE(fs::exists(docs() / "tree"));

    // The same again by a written record, where the link has an entry of its own.
    WrittenRecord::Writing writing(at("made"));
    fs::create_directory(docs() / "made");
    ASSERT_TRUE(writing.wroteOnDevice("").ok());
    fs::create_directory_symlink(docs() / "keep", docs() / "made/link");
    ASSERT_TRUE(writing.wroteOnDevice("link").ok());
    EXPECT_TRUE(RemovalGate::remove(writing.record()).removedAll());
    EXPECT_FALSE(fs::exists(docs() / "made"));
    // Looked at once, after both removals, so it answers for the listed tree and for the written
    // folder.
    EXPECT_TRUE(fs::exists(docs() / "keep/precious.txt"));
}

TEST_F(RemovalGateTest, AnEmptiedFolderGoesOnlyWhileEmpty) {
    fs::create_directories(docs() / "Emptied");
    const auto item = listed("Emptied");
    write("Emptied/late.txt");
    // The folder was empty when listed and holds a file now. The outcome names that file, not the
    // folder.
    const RemovalOutcome outcome = RemovalGate::remove(item, RemovalGate::Folders::OnlyIfEmpty);
    EXPECT_EQ(leftPaths(outcome), std::vector<std::string>{"Emptied/late.txt"});
    EXPECT_TRUE(fs::exists(docs() / "Emptied/late.txt"));
    fs::remove(docs() / "Emptied/late.txt");
    EXPECT_TRUE(RemovalGate::remove(listed("Emptied"), RemovalGate::Folders::OnlyIfEmpty).removedAll());
    EXPECT_FALSE(fs::exists(docs() / "Emptied"));
}

TEST_F(RemovalGateTest, ReplaceTakesThePlaceOnlyOfTheItemListedOrWritten) {
    write("Report.txt", "old");
    write("TempFilesFolder/new.txt", "new");
    auto item = listed("Report.txt");
    write("Report.txt", "saved over meanwhile");
    // A refused replace must leave the new file where it was, since the second attempt below uses
    // it again.
    EXPECT_TRUE(RemovalGate::replace(docs() / "TempFilesFolder/new.txt", item).leftAny(Why::Changed));
    EXPECT_TRUE(fs::exists(docs() / "TempFilesFolder/new.txt"));

    item = listed("Report.txt");
    EXPECT_TRUE(RemovalGate::replace(docs() / "TempFilesFolder/new.txt", item).removedAll());
    std::string text;
    std::getline(std::ifstream(docs() / "Report.txt"), text);
    EXPECT_EQ(text, "new");

    WrittenRecord::Writing writing(at("Output.zip"));
    write("Output.zip", "first");
    // Recorded while the file still holds "first"; the person's save two lines further down then
    // no longer matches the record.
    ASSERT_TRUE(writing.wroteOnDevice("").ok());
    write("TempFilesFolder/second.zip", "second");
    write("Output.zip", "the person's own");
    EXPECT_TRUE(RemovalGate::replace(docs() / "TempFilesFolder/second.zip", writing.record()).leftAny(Why::Changed));
    std::getline(std::ifstream(docs() / "Output.zip"), text);
    EXPECT_EQ(text, "the person's own");
}

// A record that holds the file's change time (the sync's walk keeps one) leaves a file written since, also
// when the write put its size and date back; the file untouched goes.
TEST_F(RemovalGateTest, ARecordWithItsChangeTimeLeavesAFileWrittenWithSizeAndDatePutBack) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replace" : "remove");
        write("Notes.txt", "v1");
        write("TempFilesFolder/new.txt", "new");
        // Takes a listing and then reads the state a second time, because the change time comes
        // back through the extra argument and listed() does not fill it in.
        const auto withChangeTime = [&] {
            auto item = listed("Notes.txt");
            std::int64_t changed = 0;
            EXPECT_TRUE(platform::foundation::DeviceItemState::of(docs() / "Notes.txt", changed));
            item.deviceChanged = changed;
            return item;
        };
        const auto act = [&](const ListedItem& item) {
            return replacing ? RemovalGate::replace(docs() / "TempFilesFolder/new.txt", item) : RemovalGate::remove(item);
        };
        const ListedItem item = withChangeTime();
        const auto date = fs::last_write_time(docs() / "Notes.txt");
        // Written again until its change time moved: the file system stamps it by a coarse clock.
        do {
            // Two bytes like "v1", so the size stays the same; putting the date back then leaves
            // the change time as the one difference.
            write("Notes.txt", "w1");
            fs::last_write_time(docs() / "Notes.txt", date);
        } while (withChangeTime().deviceChanged == item.deviceChanged);
        // Proves the set-up: by size and date alone the file still passes for the listed one, so
        // the refusal below must come from the change time.
        ASSERT_TRUE(listed("Notes.txt").device->isSameItem(*item.device)) << "size and date as listed";
        EXPECT_TRUE(act(item).leftAny(Why::Changed));
        std::string text;
        std::getline(std::ifstream(docs() / "Notes.txt"), text);
        EXPECT_EQ(text, "w1");

        EXPECT_TRUE(act(withChangeTime()).removedAll());
        // After a replace a file of this name stands, the new one; after a remove none does.
        EXPECT_EQ(fs::exists(docs() / "Notes.txt"), replacing);
    }
}

TEST_F(RemovalGateTest, NothingIsRecordedWhereNothingWasWrittenNorOutsideWhatIsWritten) {
    WrittenRecord::Writing writing(at("Missing"));
    EXPECT_FALSE(writing.wroteOnDevice("").ok());
    write("Other/a.txt");
    EXPECT_FALSE(writing.wroteDeviceItem(docs() / "Other/a.txt").ok());
    // The path begins with the folder being written but leads out of it through "..", so comparing
    // the text of the paths would wrongly accept it.
    EXPECT_FALSE(writing.wroteDeviceItem(docs() / "Missing/../Other/a.txt").ok());
    EXPECT_TRUE(writing.record().entries().empty());
    // Library lies beside Documents, and a writing can't be opened there.
    EXPECT_FALSE(WrittenRecord::Writing::onDevice(env.home().documents().parent_path() / "Library").ok());

    auto into = WrittenRecord::Writing::onDevice(docs() / "Other");
    ASSERT_TRUE(into.ok());
    ASSERT_TRUE(into.value().wroteDeviceItem(docs() / "Other/a.txt").ok());
    // The folder that stood there was not written: only the file goes.
    EXPECT_TRUE(RemovalGate::remove(into.value().record()).removedAll());
    EXPECT_TRUE(fs::is_directory(docs() / "Other"));
    EXPECT_FALSE(fs::exists(docs() / "Other/a.txt"));

    // Written straight into Documents: what was written goes, Documents never.
    auto top = WrittenRecord::Writing::onDevice(docs());
    ASSERT_TRUE(top.ok());
    // Documents itself is refused as a written item, so no entry for it can reach the gate.
    EXPECT_FALSE(top.value().wroteDeviceItem(docs()).ok());
    write("b.txt");
    ASSERT_TRUE(top.value().wroteDeviceItem(docs() / "b.txt").ok());
    EXPECT_TRUE(RemovalGate::remove(top.value().record()).removedAll());
    EXPECT_FALSE(fs::exists(docs() / "b.txt"));
    EXPECT_TRUE(fs::is_directory(docs()));
}

}  // namespace
