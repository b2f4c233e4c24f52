/*
 * Checks a listing that makes its rows on demand and shares them between copies. The maker handed
 * to each counted listing adds to a counter, so the tests can tell which reads, copies and edits
 * make rows and which holders see a change.
 */
#include <gtest/gtest.h>

#include <string>

#include "levels/SharedListing.h"

namespace velt::testing {
namespace {

using platform::foundation::Value;

// A listing of `rows` files whose maker counts the records it makes.
SharedListing countedListing(std::size_t rows, int& made) {
    // The counter is held by reference, so it must outlive the listing and every copy of it; the
    // tests declare it first.
    return SharedListing(rows, [&made](std::size_t row) {
        ++made;
        const int index = static_cast<int>(row);
        return ItemRecord{{fileKey(index), Value("f" + std::to_string(index))}, {fileSizeKey(index), Value("1 Bytes")}};
    });
}

TEST(SharedListingTest, ARowIsMadeOnceWhenFirstReadAndEveryHolderSeesIt) {
    int made = 0;
    SharedListing shown = countedListing(1000, made);
    const SharedListing searchBase = shown;
    EXPECT_EQ(shown.size(), 1000u);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(made, 0) << "counting the rows makes none";

    EXPECT_EQ(shown[7].at("File7").asString(), "f7");
    EXPECT_EQ(searchBase[7].at("File7").asString(), "f7");
    EXPECT_EQ(&shown[7], &searchBase[7]);
    EXPECT_EQ(made, 1);
}

TEST(SharedListingTest, TheWholeListHasEveryRowInOrderAsReadOneByOne) {
    int made = 0;
    SharedListing listing = countedListing(5, made);
    // Copied out before the whole list is asked for, so row 2 is made alone and records() adds the
    // other four: 1 + 4 = 5.
    const ItemRecord third = listing[2];
    const ItemRecordList& all = listing.records();
    ASSERT_EQ(all.size(), 5u);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(all[static_cast<std::size_t>(row)].at(fileKey(row)).asString(), "f" + std::to_string(row));
    EXPECT_EQ(all[2], third);
    EXPECT_EQ(made, 5);
    listing.records();
    EXPECT_EQ(made, 5) << "no row is made twice";
}

TEST(SharedListingTest, AChangeToOneHolderLeavesTheOtherAsItWas) {
    int made = 0;
    SharedListing shown = countedListing(3, made);
    const SharedListing searchBase = shown;
    // Erasing the first row leaves shown with f1 and f2, while searchBase still reads f0 among
    // three.
    auto& changed = shown.edit();
    changed.erase(changed.begin());
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].at("File1").asString(), "f1");
    ASSERT_EQ(searchBase.size(), 3u);
    EXPECT_EQ(searchBase[0].at("File0").asString(), "f0");
    EXPECT_EQ(made, 3);

    SharedListing empty;
    empty.push_back({{folderKey(0), Value("new")}});
    EXPECT_EQ(empty.size(), 1u);
}

}  // namespace
}  // namespace velt::testing
