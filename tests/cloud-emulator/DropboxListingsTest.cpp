#include "cloud-emulator/DropboxListings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cloud_emulator::DropboxEntry;
using cloud_emulator::DropboxListings;
using Clock = DropboxListings::Clock;

DropboxEntry file(const std::string& name, const std::string& rev = "r1") {
    DropboxEntry entry;
    entry.name = name;
    entry.pathLower = "/f/" + name;
    entry.pathDisplay = "/f/" + name;
    entry.id = "id:" + name;
    entry.rev = rev;
    entry.contentHash = std::string(64, 'h');
    return entry;
}

std::vector<DropboxEntry> files(const std::vector<std::string>& names) {
    std::vector<DropboxEntry> entries;
    for (const auto& name : names) entries.push_back(file(name));
    return entries;
}

std::vector<std::string> described(const DropboxListings::Page& page) {
    std::vector<std::string> changes;
    for (const auto& change : page.changes)
        changes.push_back(std::string(change.deleted ? "deleted " : "") +
                          std::string(change.pathDisplay.substr(change.pathDisplay.rfind('/') + 1)));
    return changes;
}

class DropboxListingsTest : public ::testing::Test {
protected:
    // Pages of two through a fresh listing of a, b, c; answers the cursors of its pages, the last one last.
    std::vector<std::string> listToTheEnd() {
        std::vector<std::string> cursors;
        auto page = listings.start("/f", false, 2, files({"a", "b", "c"}));
        cursors.push_back(page.cursor);
        while (page.hasMore) {
            page = listings.next(page.cursor);
            cursors.push_back(page.cursor);
        }
        return cursors;
    }

    Clock::time_point now{};
    DropboxListings listings{[this] { return now; }};
};

// A listing is held once: its pages are its snapshot; once they go, only names and versions stay
// for its last cursor, which still answers the changes.
TEST_F(DropboxListingsTest, PagesGoOnceANewerListingOfTheFolderBeganAndTheLastCursorStillAnswersTheChanges) {
    const auto first = listToTheEnd();
    EXPECT_EQ(listings.held().pageEntries, 3u);
    EXPECT_EQ(listings.held().versions, 0u);
    ASSERT_TRUE(listings.find(first.front()));
    EXPECT_EQ(described(listings.next(first.front())), (std::vector<std::string>{"c"})) << "a page cursor replays";

    const auto second = listToTheEnd();
    EXPECT_FALSE(listings.find(first.front())) << "the older listing's pages are gone: reset";
    const auto end = listings.find(first.back());
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->atEnd);
    EXPECT_EQ(listings.held().pageEntries, 3u);
    EXPECT_EQ(listings.held().versions, 3u);

    auto now = files({"a", "c", "d"});
    now[1].rev = "r2";
    auto page = listings.changesSince(first.back(), now);
    std::vector<std::string> changes = described(page);
    ASSERT_TRUE(page.hasMore);
    EXPECT_TRUE(listings.find(first.back())) << "its changes are not all read yet";
    page = listings.next(page.cursor);
    for (const auto& change : described(page)) changes.push_back(change);
    EXPECT_FALSE(page.hasMore);
    EXPECT_EQ(changes, (std::vector<std::string>{"deleted b", "c", "d"}));
    EXPECT_FALSE(listings.find(first.back())) << "its changes were read: the cursor has no further use";
    EXPECT_TRUE(listings.find(second.back())) << "the newer listing's last cursor is untouched";
    EXPECT_TRUE(listings.find(page.cursor));
}

// A recursive listing gives a folder's children before what lies deeper, not in order of path; once
// its pages went, its last cursor still finds every entry it showed and answers only what changed.
TEST_F(DropboxListingsTest, TheLastCursorOfARecursiveListingAnswersOnlyWhatChanged) {
    auto tree = files({"a", "b", "c", "b/x", "b/y"});
    tree[1].isFolder = true;
    tree[1].rev.clear();
    auto page = listings.start("/f", true, 10, tree);
    ASSERT_FALSE(page.hasMore);
    const std::string last = page.cursor;
    listings.start("/f", true, 10, tree);
    ASSERT_EQ(listings.held().versions, tree.size()) << "the pages of the listing read to its end went";

    tree[2].rev = "r2";
    tree.erase(tree.begin() + 4);
    EXPECT_EQ(described(listings.changesSince(last, tree)), (std::vector<std::string>{"deleted y", "c"}));
}

// Cursors left resting expire: first the pages, then what the last cursor needs.
TEST_F(DropboxListingsTest, RestingCursorsExpirePagesFirst) {
    const Clock::time_point listed = now;
    const auto cursors = listToTheEnd();
    now = listed + DropboxListings::kPagesLifetime;
    EXPECT_TRUE(listings.find(cursors.front()));
    now += std::chrono::seconds(1);
    EXPECT_FALSE(listings.find(cursors.front()));
    ASSERT_TRUE(listings.find(cursors.back()));
    EXPECT_EQ(listings.held().pageEntries, 0u);
    EXPECT_EQ(listings.held().versions, 3u);
    now = listed + DropboxListings::kCursorLifetime + std::chrono::seconds(1);
    EXPECT_FALSE(listings.find(cursors.back()));
    EXPECT_EQ(listings.held().listings, 0u);
}

}  // namespace
