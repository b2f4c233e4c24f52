/*
 * Pins the size texts of FileSizeClass in both directions and shows that they do not round-trip:
 * writing keeps a shortened remainder, while reading keeps only the whole units.
 */
#include "services/FileSizeClass.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(FileSizeClassTest, WritesSizeTextsWithTheShortenedRemainder) {
    // The digits after the point are the remainder in the next smaller unit, not a decimal
    // fraction: 1029 leaves 5 and gives 1.5, while 1536 leaves 512, which is cut to 51.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0/bytes"},
        {1023, "1023/bytes"},
        {1024, "1.0/KB"},
        {1029, "1.5/KB"},
        {1099, "1.75/KB"},
        {1536, "1.51/KB"},
        {2047, "1.102/KB"},
        {1048575, "1023.102/KB"},
        {1048576, "1.0/MB"},
        {5000000, "4.78/MB"},
        {1073741824, "1.0/GB"},
        {3221225472LL, "3.0/GB"},
        {3758096384LL, "3.51/GB"},
        {10LL * 1024 * 1073741824LL, "10240.0/GB"},
        {-5, "-5/bytes"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FileSizeClass::stringSizeForFileWithBytes(bytes), text) << bytes;
}

TEST(FileSizeClassTest, ReadsBackWholeUnitsOnly) {
    // Text without a slash, with an unknown unit or with no number reads as 0.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"1.51/KB", 1024}, {"512/bytes", 512}, {"1.0/GB", 1073741824LL}, {"4.78/MB", 4 * 1048576},
        {"12 KB", 0},      {"5/TB", 0},        {"", 0},                  {"abc/KB", 0},
        {" 7/bytes", 7},   {"3.0/GB", 3 * 1073741824LL},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(FileSizeClass::getBytesfromString(text), bytes) << text;
}

}  // namespace
