/*
 * Lists SkyDrive folders through the worker and checks the rows a screen would get, the single
 * answer to each request, and the texts for size and age. Some tests go through the emulated
 * service: `list` starts a worker, lets go of it and runs the environment until the recorder has
 * its answer. Others skip the requests and feed service entries through `rowsOf`, or call
 * `sizeText` directly. The age texts depend on the virtual clock, so an advanced clock would
 * change the expected rows.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/clouds/live/LiveRecords.h"
#include "services/SkyDriveFolderContent.h"
#include "support/AppTestFixture.h"

namespace {

using platform::foundation::Value;

// Keeps every answer instead of the last one, so a test can tell one answer from two, and an empty
// listing from no answer.
class SkyDriveRecorder : public SkyDriveFolderContentDelegate {
public:
    void folderContentLoaded(const ItemRecordList& records) override { loaded.push_back(records); }
    void folderContentLoadingFailedSender(const platform::foundation::Error& error, SkyDriveFolderContent&) override {
        failures.push_back(error);
    }
    std::vector<ItemRecordList> loaded;
    std::vector<platform::foundation::Error> failures;
};

class SkyDriveFolderContentTest : public velt::testing::AppTestFixture {
protected:
    // Left to each test and not done in a constructor, because one test needs the worker to run
    // before there is a client.
    void signIn() { linkSkyDriveClient(); }

    // Checks for every listing that the delegate is not called before the call returns, also when
    // the worker answers a failure itself. The recorder is read only after the environment has run
    // idle.
    std::shared_ptr<SkyDriveRecorder> list(const std::string& path) {
        auto recorder = std::make_shared<SkyDriveRecorder>();
        auto worker = SkyDriveFolderContent::create();
        worker->setDelegate(recorder);
        worker->folderContentAtPathWithUserStatus(path, "any status");
        worker.reset();  // the request keeps the worker alive
        EXPECT_TRUE(recorder->loaded.empty() && recorder->failures.empty()) << "answered inside the call";
        env.runUntilIdle();
        return recorder;
    }
};

// The number in a row's key is the item's place in the whole listing, not among its own kind: a
// folder, a file and an album give Folder0, File1 and Folder2. An album is shown under a Folder
// key.
TEST_F(SkyDriveFolderContentTest, ListsFoldersAlbumsAndFilesInTheServicesOrderWithTheirIdentifiers) {
    signIn();
    const auto root = graph->rootId();
    const auto docs = graph->addFolder(root, "Docs");
    const auto notes = graph->addFile(root, "notes.txt", "hello");
    const auto trip = graph->addFolder(root, "Trip");
    ASSERT_TRUE(docs.ok() && notes.ok() && trip.ok());
    ASSERT_TRUE(graph->markAsAlbum(trip.value()).ok());

    const auto recorder = list("me/skydrive/files");
    ASSERT_EQ(recorder->loaded.size(), 1u);
    EXPECT_TRUE(recorder->failures.empty());
    // Each row keeps the item's eTag as listed, which a delete or rename is bound to.
    const auto listed = [&](const std::string& id) -> ItemRecord {
        return {{"objectId", Value(id)}, {kListedIdKey, Value(id)}, {kListedRevisionKey, Value(graph->eTagOf(id))}};
    };
    ItemRecordList expected = {listed(docs.value()), listed(notes.value()), listed(trip.value())};
    expected[0].emplace("Folder0", Value("Docs"));
    expected[1].emplace("File1", Value("notes.txt"));
    expected[1].emplace("FileSize1", Value("5 bytes Now"));
    expected[2].emplace("Folder2", Value("Trip"));
    EXPECT_EQ(recorder->loaded.front(), expected);

    // An empty folder is a success: one answer with no rows, not a failure and not silence.
    const auto inside = list(docs.value() + "/files");
    ASSERT_EQ(inside->loaded.size(), 1u);
    EXPECT_TRUE(inside->loaded.front().empty());
}

TEST_F(SkyDriveFolderContentTest, EveryRequestEndsWithExactlyOneFailureAnswer) {
    // Without a client there is nobody to answer, so the worker answers the failure itself.
    const auto unsigned_ = list("me/skydrive/files");
    EXPECT_TRUE(unsigned_->loaded.empty());
    EXPECT_EQ(unsigned_->failures.size(), 1u);

    signIn();
    // The fault is good for ten requests, so repeated tries fail too, and still only one failure
    // may reach the delegate.
    emulator->faults().failNext("/graph", 10, 404);
    const auto failed = list("no-such-folder/files");
    EXPECT_TRUE(failed->loaded.empty());
    ASSERT_EQ(failed->failures.size(), 1u);
    EXPECT_FALSE(failed->failures.front().message.empty());
}

// The part after the dot is a count of the next lower unit and not a decimal fraction. 1536 bytes
// are 1 KB and 512 bytes, hence "1.512 KB"; 5000000 bytes are 4 MB with 805696 left, which holds
// 786 whole KB, hence "4.786 MB". From 1 GB on the unit follows a slash, and "3.5/GB" means 3 GB
// and 5 MB.
TEST_F(SkyDriveFolderContentTest, SizesAreSixtyFourBitWithTheRemainderInTheNextLowerUnit) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.512 KB"},
        {1048575, "1023.1023 KB"},
        {1048576, "1.0 MB"},
        {5000000, "4.786 MB"},
        {1073741824, "1.0/GB"},
        {2147483648, "2.0/GB"},
        {3221225472 + 5 * 1048576, "3.5/GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SkyDriveFolderContent::sizeText(bytes), text) << bytes;
}

// A facet such as "file" or "video" marks an item by being there.
const nlohmann::json kFacet = nlohmann::json::object();

// Rows from the service's own entries, as the client keeps them.
ItemRecordList rowsOf(const std::vector<nlohmann::json>& driveItems) {
    // Entries pass through the client's own conversion first, so these tests also notice when a
    // field gets lost between the service's answer and the row.
    std::vector<platform::clouds::live::LiveListedItem> items;
    for (const auto& driveItem : driveItems)
        items.push_back(platform::clouds::live::liveListedItemFromDriveItem(driveItem));
    return SkyDriveFolderContent::recordsFromListing(items);
}

TEST_F(SkyDriveFolderContentTest, ModifiedTextReadsUpdatedTimeInItsOwnOffset) {
    // The virtual clock stands at 2026-01-01 00:00:00 UTC.
    const auto records = rowsOf({
        {{"id", "a"}, {"name", "west.txt"}, {"file", kFacet}, {"size", 10},
         {"lastModifiedDateTime", "2025-12-31T22:00:00-02:00"}},
        {{"id", "b"}, {"name", "utc.txt"}, {"file", kFacet}, {"size", 10},
         {"lastModifiedDateTime", "2025-12-31T22:00:00Z"}},
        {{"id", "c"}, {"name", "east.txt"}, {"file", kFacet}, {"size", 10},
         {"lastModifiedDateTime", "2026-01-01T11:00:00+14:00"}},
    });
    ASSERT_EQ(records.size(), 3u);
    // In UTC the three times are 00:00, 22:00 and 21:00 of the evening before, so they show as
    // now, 2 and 3 hours ago. Read without its offset, the third would lie 11 hours in the future.
    EXPECT_EQ(records[0].at("FileSize0").asString(), "10 bytes Now");
    EXPECT_EQ(records[1].at("FileSize1").asString(), "10 bytes modified 2hours ago");
    EXPECT_EQ(records[2].at("FileSize2").asString(), "10 bytes modified 3hours ago");
}

// A listing keeps of each entry only what the rows and requests read: whatever a row shows, or a
// delete or rename is bound to, is still there.
TEST_F(SkyDriveFolderContentTest, EveryFieldARowShowsSurvivesTheListing) {
    // The revision entry is present even when the text is empty, so an item without an eTag is
    // expected with an empty revision and not with a missing key.
    const auto row = [](std::string id, std::string revision,
                        std::initializer_list<std::pair<std::string, std::string>> texts) {
        ItemRecord record{
            {"objectId", Value(id)}, {kListedIdKey, Value(id)}, {kListedRevisionKey, Value(revision)}};
        for (const auto& [key, text] : texts) record.emplace(key, Value(text));
        return record;
    };
    const auto records = rowsOf({
        {{"id", "A!1"}, {"name", "Résumé.pdf"}, {"eTag", "\"{A1},3\""}, {"size", 5000000000LL}, {"file", kFacet},
         {"lastModifiedDateTime", "2025-12-31T21:00:00.5-01:00"}},
        {{"id", "A!2"}, {"name", "Trip"}, {"eTag", "e2"}, {"bundle", {{"album", kFacet}}}},
        {{"id", "A!3"}, {"name", "Notebook"}, {"package", {{"type", "oneNote"}}}},
        {{"id", "A!4"}, {"name", "clip.mp4"}, {"eTag", "e4"}, {"size", 1536}, {"file", kFacet}, {"video", kFacet},
         {"lastModifiedDateTime", "2025-12-25T00:00:00Z"}},
        {{"id", "A!5"}, {"name", "Team"}, {"eTag", "own"},
         {"remoteItem",
          {{"id", "B!9"}, {"size", 2048}, {"folder", {{"childCount", 1}}}, {"parentReference", {{"driveId", "b"}}}}}},
    });
    // 5000000000 bytes are 4 GB and 672 whole MB. The first file's time is 22:00:00.5 UTC, half a
    // second short of two hours ago, and shows as 2 hours. The album, the notebook package and the
    // shared folder become Folder rows without a size text.
    const ItemRecordList expected = {
        row("A!1", "\"{A1},3\"", {{"File0", "Résumé.pdf"}, {"FileSize0", "4.672/GB modified 2hours ago"}}),
        row("A!2", "e2", {{"Folder1", "Trip"}}),
        row("A!3", "", {{"Folder2", "Notebook"}}),
        row("A!4", "e4", {{"File3", "clip.mp4"}, {"FileSize3", "1.512 KB modified 7 days ago"}}),
        // Shared from another drive: addressed through that drive, and bound to no version of ours.
        row("drives/b/items/B!9", "", {{"Folder4", "Team"}}),
    };
    EXPECT_EQ(records, expected);
}

}  // namespace
