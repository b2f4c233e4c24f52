#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "state/ReplaceJournal.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class ReplaceJournalTest : public ::testing::Test {
protected:
    velt::testing::TestEnvironment env;
};

// A name of a replace's shape is the program's only while a record of a replace names it: anyone else's
// item so named, or one a finished replace left, is shown as any other.
TEST_F(ReplaceJournalTest, OnlyTheNamesAKeptRecordGivesAreScratch) {
    struct Case {
        const char* name;
        bool scratch;
    };
    const Case cases[] = {
        {"Shared.replacing-99ce7179", true},
        {"Shared.arriving-99ce7179", true},
        {"a.b.replacing-ffffffff", true},
        {"Shared.replacing-0123abcd", false},  // another replace's tag, not recorded
        {"Other.replacing-99ce7179", false},   // the tag, but another name
        {".replacing-99ce7179", false},        // no name before it
        {"Shared.replacing-99ce717", false},   // seven digits
        {"Shared.replacing-99ce71790", false}, // nine
        {"Shared.replacing-99CE7179", false},  // the tags are lower case
        {"Shared.replacing-99ce717g", false},
        {"Shared.replacing-99ce7179.txt", false},
        {"Shared", false},
        {"replacing-99ce7179", false},
    };
    for (const auto& c : cases) EXPECT_FALSE(ReplaceJournal::isScratchName(c.name)) << c.name << " with no replace pending";
    ReplaceRecord shared = ReplaceRecord::arrival(Storage::Device, "", "Shared");
    shared.tag = "99ce7179";
    ReplaceRecord dotted = ReplaceRecord::arrival(Storage::Device, "", "a.b");
    dotted.tag = "ffffffff";
    for (const auto& record : {shared, dotted}) ASSERT_TRUE(ReplaceJournal::record(record).ok());
    for (const auto& c : cases) EXPECT_EQ(ReplaceJournal::isScratchName(c.name), c.scratch) << c.name;
    ReplaceJournal::forget(shared.tag);
    EXPECT_FALSE(ReplaceJournal::isScratchName("Shared.replacing-99ce7179")) << "a finished replace hides nothing";
}

TEST_F(ReplaceJournalTest, ARecordComesBackAsWrittenAndGoesWhenForgotten) {
    // The person's listing time, to the nanosecond the device's file system stamps.
    ListedItem old({Storage::GoogleDrive, "folder-id", "Shared", "old-id"}, true,
                   platform::foundation::WallTime(std::chrono::nanoseconds(1767225600123456789)));
    old.id = "old-id";
    ReplaceRecord record(Storage::GoogleDrive, "folder-id", "Shared", ReplacedItem(old));
    record.arrivingId = "new-id";
    record.tag = ReplaceJournal::freshTag();
    record.style = ReplaceRecord::Style::InPlace;
    record.move = true;
    record.step = ReplaceRecord::Step::Complete;
    ASSERT_TRUE(ReplaceJournal::record(record).ok());
    EXPECT_TRUE(ReplaceJournal::isScratchName(record.asideName()));
    EXPECT_TRUE(ReplaceJournal::isScratchName(record.arrivingName()));
    EXPECT_NE(record.asideName(), record.arrivingName());

    auto pending = ReplaceJournal::pending();
    ASSERT_EQ(pending.size(), 1u);
    const auto& back = pending[0];
    EXPECT_EQ(back.storage, Storage::GoogleDrive);
    EXPECT_EQ(back.folder, "folder-id");
    EXPECT_EQ(back.name, "Shared");
    ASSERT_TRUE(back.old);
    EXPECT_EQ(back.old->id, "old-id");
    EXPECT_TRUE(back.old->isFolder);
    EXPECT_EQ(back.old->listedAt(), old.listedAt);
    EXPECT_EQ(back.arrivingId, "new-id");
    EXPECT_EQ(back.tag, record.tag);
    EXPECT_EQ(back.style, ReplaceRecord::Style::InPlace);
    EXPECT_TRUE(back.move);
    EXPECT_EQ(back.step, ReplaceRecord::Step::Complete);

    // A later step rewrites the same record.
    record.step = ReplaceRecord::Step::Undoing;
    ASSERT_TRUE(ReplaceJournal::record(record).ok());
    pending = ReplaceJournal::pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].step, ReplaceRecord::Step::Undoing);

    ReplaceJournal::forget(record.tag);
    EXPECT_TRUE(ReplaceJournal::pending().empty());
}

// A record written by a version that kept no listing time reads as listed at the earliest time there
// is: everything in the old folder counts as newer than that, so no old folder goes by it.
TEST_F(ReplaceJournalTest, ARecordAnOlderVersionWroteReadsAsListedAtTheEarliestTime) {
    const std::string tag = ReplaceJournal::freshTag();
    fs::create_directories(ReplaceJournal::folder());
    std::ofstream(ReplaceJournal::folder() / (tag + ".json"))
        << R"({"storage":")" << modeText(Storage::Dropbox) << R"(","folder":"Target","name":"Shared","oldIsFolder":true,)"
        << R"("oldId":"id:old","tag":")" << tag << R"(","style":"scratch","step":"complete"})";
    const auto pending = ReplaceJournal::pending();
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(pending[0].old) << "the old item was lost";
    EXPECT_EQ(pending[0].old->id, "id:old");
    EXPECT_EQ(pending[0].old->listedAt(), platform::foundation::WallTime{});
    EXPECT_EQ(pending[0].old->listedAt(), ReplacedItem::kListedAtOfAnOlderRecord);
}

// A scratch name fits wherever the name itself fits: the longest names give up the end of their own
// part (whole characters only) and keep the tag, by which the record still knows them.
TEST_F(ReplaceJournalTest, ScratchNamesOfTheLongestNamesFitAndKeepTheirTag) {
    const auto repeated = [](const std::string& text, std::size_t times) {
        std::string all;
        for (std::size_t i = 0; i < times; ++i) all += text;
        return all;
    };
    const std::string names[] = {
        "Shared",
        repeated("a", 236),             // the longest that needs no shortening beside ".arriving-"
        repeated("a", 255),
        repeated("\u5b57", 80),         // 240 bytes of three-byte characters
        repeated("\u5b57", 85),         // 255 bytes
        repeated("\U0001F600", 63),     // 252 bytes of four-byte characters
        "x" + repeated("\u00e9", 127),  // 255 bytes, two-byte characters one byte off
    };
    for (const auto& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, "", name);
        record.tag = ReplaceJournal::freshTag();
        ASSERT_TRUE(ReplaceJournal::record(record).ok());
        for (const auto& [scratch, marker] : {std::pair{record.asideName(), std::string(".replacing-")},
                                              std::pair{record.arrivingName(), std::string(".arriving-")}}) {
            EXPECT_LE(scratch.size(), 255u) << scratch;
            ASSERT_TRUE(scratch.ends_with(marker + record.tag)) << scratch;
            const std::string front = scratch.substr(0, scratch.size() - marker.size() - record.tag.size());
            EXPECT_TRUE(name.starts_with(front));
            EXPECT_EQ(front.size() == name.size(), name.size() + marker.size() + record.tag.size() <= 255u)
                << "a name that fits was shortened, or one that does not was kept";
            // Cut before a character's first byte, never inside it.
            if (front.size() < name.size()) {
                EXPECT_NE(static_cast<unsigned char>(name[front.size()]) & 0xC0, 0x80);
                EXPECT_GT(front.size() + 4 + marker.size() + record.tag.size(), 255u) << "more was given up than needed";
            }
            EXPECT_TRUE(ReplaceJournal::isScratchName(scratch));
        }
        ReplaceJournal::forget(record.tag);
    }
}

// An unzip into a folder that stands keeps, once whole, each item of its top by its state.
TEST_F(ReplaceJournalTest, AnUnzipsItemsComeBackWithTheirStates) {
    fs::create_directories(env.home().documents());
    std::ofstream(env.home().documents() / "a.txt") << "a";
    fs::create_directory(env.home().documents() / "sub");
    ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, "", "Arc.zip");
    record.unzippedFrom = "Arc.zip";
    record.tag = ReplaceJournal::freshTag();
    record.spreads = true;
    for (const char* name : {"a.txt", "sub"})
        record.unzipWritten.push_back({name, *platform::foundation::DeviceItemState::of(env.home().documents() / name)});
    ASSERT_TRUE(ReplaceJournal::record(record).ok());
    const auto pending = ReplaceJournal::pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0].spreads);
    ASSERT_EQ(pending[0].unzipWritten.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pending[0].unzipWritten[i].path, record.unzipWritten[i].path);
        EXPECT_EQ(pending[0].unzipWritten[i].state, record.unzipWritten[i].state);
    }
}

// What can't be read is never acted on: a torn or foreign file names no folder to touch.
TEST_F(ReplaceJournalTest, AnUnreadableRecordIsLeftAlone) {
    fs::create_directories(ReplaceJournal::folder());
    const std::pair<const char*, const char*> files[] = {
        {"0123abcd.json", "{\"storage\": \"fromDropBox\", \"name\": \"Shared\""},
        {"0123abce.json", "{\"storage\": \"fromMars\", \"name\": \"Shared\", \"tag\": \"0123abce\", \"step\": \"building\"}"},
        {"0123abcf.json", "{\"storage\": \"fromDropBox\", \"name\": \"Shared\", \"tag\": \"99999999\", \"step\": \"building\"}"},
        {"0123abd0.json", "{\"storage\": \"fromDropBox\", \"name\": \"\", \"tag\": \"0123abd0\", \"step\": \"building\"}"},
    };
    for (const auto& [file, text] : files) std::ofstream(ReplaceJournal::folder() / file) << text;
    EXPECT_TRUE(ReplaceJournal::pending().empty());
    for (const auto& [file, text] : files) EXPECT_TRUE(fs::exists(ReplaceJournal::folder() / file)) << file;
}

}  // namespace
