/*
 * Drives the guard that stops a cloud listing from going on without end, with made-up page marks
 * and a test clock in place of a real service. The first half covers a single folder: one helper
 * follows a new mark for each page until a bound is reported, and the tests check which bound came
 * and on which page. The second half covers whole trees, where a folder is reported for each entry
 * and the marks between pages. The last test checks how the real limits relate and how a bound
 * becomes an error and is read back from it.
 */
#include "platform/net/ListingGuards.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

using platform::net::ListingBound;
using platform::net::ListingLimits;
using platform::net::ListingOf;
using platform::net::ListingPages;

// Taken from the limits themselves, so the page case below follows the limit when it changes; the
// entry and time cases carry fixed numbers and must be updated by hand.
const std::size_t kFolderPages = platform::net::limitsOf(ListingOf::Folder).pages;

// Follows fresh marks, `entries` more each page and `secondsPerPage` between pages, until the guard
// ends the listing; answers the bound and the pages followed.
std::pair<std::optional<ListingBound>, std::size_t> followFresh(velt::testing::TestEnvironment& env, std::size_t entries,
                                                                double secondsPerPage) {
    ListingPages pages;
    // Running to twice the page limit means a guard that never stops ends the loop and gives
    // nullopt, which fails the comparison instead of hanging the test.
    for (std::size_t page = 1; page <= 2 * kFolderPages; ++page) {
        env.advanceBy(secondsPerPage);
        // The second argument is the running total, not the size of the page: page 3 at 1000
        // entries a page reports 3000.
        if (const auto bound = pages.follow("mark " + std::to_string(page), page * entries)) return {bound, page};
    }
    return {std::nullopt, 2 * kFolderPages};
}

TEST(ListingGuardsTest, AListingEndsAtItsPagesItsEntriesOrItsTimeWhicheverComesFirst) {
    struct Case {
        const char* what;
        std::size_t entriesPerPage;
        double secondsPerPage;
        ListingBound bound;
        std::size_t pages;
    };
    // In each case the other two bounds stay out of reach. 1000 entries a page reach 500,000 on
    // page 500 with no time passed; a page every 10 seconds reaches 600 seconds on page 60 with
    // only 600 entries.
    const Case cases[] = {
        {"empty pages at once", 0, 0, ListingBound::Pages, kFolderPages},
        {"full pages at once", 1000, 0, ListingBound::Entries, 500},
        {"a page of 10 every 10 seconds", 10, 10, ListingBound::Time, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velt::testing::TestEnvironment env;
        const auto [bound, pages] = followFresh(env, c.entriesPerPage, c.secondsPerPage);
        EXPECT_EQ(bound, c.bound);
        EXPECT_EQ(pages, c.pages);
    }
}

TEST(ListingGuardsTest, AHundredThousandItemsInAFewMinutesListWhole) {
    velt::testing::TestEnvironment env;
    ListingPages pages;
    // 100 pages need only 99 marks, since the last page names no next one. The final call reports
    // 99,000 entries after 198 seconds, and no bound may be met by then.
    for (std::size_t page = 1; page < 100; ++page) {
        env.advanceBy(2);
        EXPECT_EQ(pages.follow("mark " + std::to_string(page), page * 1000), std::nullopt) << page;
    }
}

TEST(ListingGuardsTest, AMarkSeenBeforeEndsTheListingAndTheMessageNamesStorageAndFolder) {
    velt::testing::TestEnvironment env;
    ListingPages pages;
    EXPECT_EQ(pages.follow("a", 1), std::nullopt);
    EXPECT_EQ(pages.follow("b", 2), std::nullopt);
    // The repeat is not of the latest mark but of the one before it, so comparing with the
    // previous mark alone would miss a service that circles through several pages.
    const auto bound = pages.follow("a", 3);
    ASSERT_EQ(bound, ListingBound::SamePageTwice);
    const auto error = platform::net::stoppedListing("SkyDrive", "Photos", *bound);
    EXPECT_EQ(error.message, "The SkyDrive listing of \"Photos\" did not end: the service named the same next page twice.");
    EXPECT_EQ(platform::net::stoppedListingBound(error), ListingBound::SamePageTwice);
    // An error from another domain must give no bound, so callers can tell a stopped listing from
    // other failures.
    EXPECT_EQ(platform::net::stoppedListingBound(platform::foundation::Error{"other", 1, "x"}), std::nullopt);
}

}  // namespace

namespace {

// A tree's limits lowered so that small listings reach them: folders of 3 entries, 10 entries in all.
ListingLimits smallTree() {
    ListingLimits limits = platform::net::limitsOf(ListingOf::Tree);
    // Only these two limits are lowered; pages and time keep the tree's real values, so they do
    // not interfere with the small cases.
    limits.folderEntries = 3;
    limits.heldEntries = 10;
    return limits;
}

// Lists `folders` (each entry named by its folder) a page at a time, `perPage` entries a page, until
// the guard ends it or the folders are listed; answers the bound, if any, and the entries listed.
std::pair<std::optional<ListingBound>, std::size_t> listTree(const std::vector<std::string>& folders, std::size_t perPage) {
    ListingPages pages(ListingOf::Tree, smallTree());
    std::size_t listed = 0;
    for (const auto& folder : folders) {
        // The folder is checked before the entry is counted, so a refused entry is left out of the
        // answer.
        if (const auto bound = pages.inFolder(folder)) return {bound, listed};
        // A mark is followed only after a full page with entries still to come. With 9 entries and
        // 2 a page, that is after 2, 4, 6 and 8.
        if (++listed % perPage == 0 && listed < folders.size())
            if (const auto bound = pages.follow("mark " + std::to_string(listed), listed)) return {bound, listed};
    }
    return {std::nullopt, listed};
}

}  // namespace

TEST(ListingGuardsTest, ATreeHoldsMoreThanAFolderButNoneOfItsFoldersMore) {
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        std::optional<ListingBound> bound;
        std::size_t listed;
    };
    // Entries count for their own folder only: three in /a/c do not add to the three in /a. In the
    // second case /a has three of the five entries listed when its fourth is refused. In the third
    // no folder is full, so only the total of 10 can stop it.
    const Case cases[] = {
        {"9 entries in 3 folders, each full", {"/a", "/a", "/a", "/b", "/b", "/b", "/a/c", "/a/c", "/a/c"}, std::nullopt, 9},
        {"a 4th entry in one folder among others", {"/a", "/b", "/a", "/b", "/a", "/a"}, ListingBound::FolderInTree, 5},
        {"more entries in all than the tree keeps",
         {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10", "/11", "/12"}, ListingBound::TreeEntries, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velt::testing::TestEnvironment env;
        const auto [bound, listed] = listTree(c.folders, 2);
        EXPECT_EQ(bound, c.bound);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST(ListingGuardsTest, ATreeKeepsAsManyOfTheLargestFolderAsItsMemoryAllowsAndSaysWhichBoundItPassed) {
    const ListingLimits folder = platform::net::limitsOf(ListingOf::Folder);
    const ListingLimits tree = platform::net::limitsOf(ListingOf::Tree);
    EXPECT_EQ(tree.folderEntries, folder.folderEntries);
    EXPECT_GT(tree.heldEntries, 600'000u) << "a tree of 600,000 items lists";
    // Multiplying crosswise compares the ratios without integer division: if a tree may hold four
    // times the entries of a folder, it needs at least four times the pages and the time, or those
    // would end it before its entry limit.
    EXPECT_GE(tree.pages * folder.heldEntries, folder.pages * tree.heldEntries) << "pages scale with the entries";
    EXPECT_GE(tree.duration * static_cast<double>(folder.heldEntries), folder.duration * static_cast<double>(tree.heldEntries));

    const auto message = [](ListingBound bound) { return platform::net::stoppedListingMessage("Dropbox", "/Pair", bound); };
    EXPECT_EQ(message(ListingBound::FolderInTree),
              "The Dropbox listing of \"/Pair\" did not end: a folder in it passed 500,000 items, more than any folder holds.");
    EXPECT_EQ(message(ListingBound::TreeEntries), "The Dropbox listing of \"/Pair\" did not end: it passed 2,000,000 items, "
                                                  "more than this program keeps in memory at once.");
    // Each tree bound must survive the trip into an error and back, so two bounds sharing one code
    // would fail here.
    for (const ListingBound bound : {ListingBound::FolderInTree, ListingBound::TreeEntries, ListingBound::TreePages, ListingBound::TreeTime})
        EXPECT_EQ(platform::net::stoppedListingBound(platform::net::stoppedListing("Dropbox", "/Pair", bound)), bound);
}
