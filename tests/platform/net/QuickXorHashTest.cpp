#include "platform/net/QuickXorHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::net::QuickXorHash;

std::string hashOf(const std::string& bytes) {
    QuickXorHash hash;
    hash.update(bytes.data(), bytes.size());
    return hash.base64();
}

TEST(QuickXorHashTest, PlacesEachByteElevenBitsOnAndAddsTheLength) {
    EXPECT_EQ(hashOf(""), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    // 0x01 at bit 0; the length 1 in byte 12.
    EXPECT_EQ(hashOf("\x01"), "AQAAAAAAAAAAAAAAAQAAAAAAAAA=");
    // A second 0x01 at bit 11 (byte 1, 0x08); the length 2 in byte 12.
    EXPECT_EQ(hashOf("\x01\x01"), "AQgAAAAAAAAAAAAAAgAAAAAAAAA=");
    // Past one turn of the register, from a bit-by-bit reference of the same rule.
    EXPECT_EQ(hashOf("hello world"), "aCgDG9jwBhDc4Q1yawMZAAAAAAA=");
    std::string pattern(1000, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    EXPECT_EQ(hashOf(pattern), "tZrYcKh4CxMkpbv2MNQt+EfSqgw=");
}

TEST(QuickXorHashTest, GivesTheSameHashHoweverTheBytesArrive) {
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    const std::string whole = hashOf(bytes);
    for (const std::size_t piece : {1u, 7u, 159u, 160u, 161u, 4096u, 65536u}) {
        QuickXorHash hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            hash.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(hash.base64(), whole) << piece;
    }
    EXPECT_NE(hashOf(bytes.substr(1)), whole);
}

}  // namespace
