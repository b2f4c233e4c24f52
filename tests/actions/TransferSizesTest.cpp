/*
 * Feeds a table of byte counts to fileSizeText and totalSizeText and compares both answers with
 * fixed texts.
 */
#include <gtest/gtest.h>

#include "actions/TransferSizes.h"

namespace {

// The size texts the status banner reads, at the edges where their unit changes.
TEST(TransferSizesTest, FileAndTotalTextsChangeUnitWhereTheScreensDo) {
    // A file's digits after the dot are the remainder, not a decimal: 1536 is 1024 + 512, hence
    // "1.512/KB". A total drops the remainder and is still in bytes at 1024.
    const struct {
        std::int64_t bytes;
        const char* file;
        const char* total;
    } cases[] = {
        {0, "0/bytes", "0 Bytes modified"},
        {1023, "1023/bytes", "1023 Bytes modified"},
        {1024, "1.0/KB", "1024 Bytes modified"},
        {1025, "1.1/KB", "1 KB modified"},
        {1536, "1.512/KB", "1 KB modified"},
        {2048, "2.0/KB", "2 KB modified"},
        {5000000, "4.786/MB", "4882 KB modified"},
        {1610612736, "1.512/GB", "1572864 KB modified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileSizeText(c.bytes), c.file);
        EXPECT_EQ(totalSizeText(c.bytes), c.total);
    }
}

}  // namespace
