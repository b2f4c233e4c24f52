#include "platform/net/ListingGuards.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

using platform::net::ListingBound;
using platform::net::ListingPages;

// Follows fresh marks, `entries` more each page and `secondsPerPage` between pages, until the guard
// ends the listing; answers the bound and the pages followed.
std::pair<std::optional<ListingBound>, std::size_t> followFresh(velt::testing::TestEnvironment& env, std::size_t entries,
                                                                double secondsPerPage) {
    ListingPages pages;
    for (std::size_t page = 1; page <= 2 * ListingPages::kMaxPages; ++page) {
        env.advanceBy(secondsPerPage);
        if (const auto bound = pages.follow("mark " + std::to_string(page), page * entries)) return {bound, page};
    }
    return {std::nullopt, 2 * ListingPages::kMaxPages};
}

TEST(ListingGuardsTest, AListingEndsAtItsPagesItsEntriesOrItsTimeWhicheverComesFirst) {
    struct Case {
        const char* what;
        std::size_t entriesPerPage;
        double secondsPerPage;
        ListingBound bound;
        std::size_t pages;
    };
    const Case cases[] = {
        {"empty pages at once", 0, 0, ListingBound::Pages, ListingPages::kMaxPages},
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
    const auto bound = pages.follow("a", 3);
    ASSERT_EQ(bound, ListingBound::SamePageTwice);
    const auto error = platform::net::stoppedListing("SkyDrive", "Photos", *bound);
    EXPECT_EQ(error.message, "The SkyDrive listing of \"Photos\" did not end: the service named the same next page twice.");
    EXPECT_EQ(platform::net::stoppedListingBound(error), ListingBound::SamePageTwice);
    EXPECT_EQ(platform::net::stoppedListingBound(platform::foundation::Error{"other", 1, "x"}), std::nullopt);
}

}  // namespace
