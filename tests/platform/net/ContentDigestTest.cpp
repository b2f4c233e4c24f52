/*
 * Compares checksums computed piece by piece with ones made in a single pass over the same bytes.
 * The parameterised tests run once for each kind, feeding a digest by offset, often from another
 * thread, and checking its value against the reference. They also cover bytes sent twice, a gap in
 * the content and a reset half-way. A last test pins literal values, so that an error shared by
 * both computations would still show.
 */
#include "platform/net/ContentDigest.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <thread>

#include "platform/net/QuickXorHash.h"

namespace {

using platform::net::ContentDigest;
using Kind = ContentDigest::Kind;

// Writes the high half of each byte first, in lower case: 0xD4 becomes "d4".
std::string hexOf(const unsigned char* bytes, unsigned int size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) text += {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0x0F]};
    return text;
}

std::string rawDigest(const EVP_MD* md, const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr);
    // The length is passed explicitly because a raw digest may contain zero bytes, which would end
    // a C string early.
    return std::string(reinterpret_cast<const char*>(digest), size);
}

// Each checksum made in one go, the plain way, to compare the streamed one with.
std::string referenceOf(Kind kind, const std::string& bytes) {
    switch (kind) {
    case Kind::Md5: {
        const std::string digest = rawDigest(EVP_md5(), bytes);
        return hexOf(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    }
    case Kind::DropboxContentHash: {
        // The hash is taken over the joined raw digests of 4 MiB blocks, not their hex. The large
        // content of 9 MiB + 123 bytes gives blocks of 4 MiB, 4 MiB and 1 MiB + 123; empty content
        // gives no block, so the outer hash runs over nothing.
        constexpr std::size_t kBlock = 4 * 1024 * 1024;
        std::string blockDigests;
        for (std::size_t at = 0; at < bytes.size(); at += kBlock)
            blockDigests += rawDigest(EVP_sha256(), bytes.substr(at, kBlock));
        const std::string digest = rawDigest(EVP_sha256(), blockDigests);
        return hexOf(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    }
    case Kind::QuickXorHash: {
        // Uses the project's own hash in one update, so this kind is checked for streaming against
        // one pass, not against a separate implementation.
        platform::net::QuickXorHash hash;
        hash.update(bytes.data(), bytes.size());
        return hash.base64();
    }
    }
    return {};
}

std::string digestedContent(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 7 term stretches the repeat from 256 bytes to 896. That doesn't divide 4 MiB, so the
    // two full blocks differ and swapping them would change the checksum.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// Feeds `bytes` from [from, end) in pieces, on a thread of its own as a transport does.
void feedOnAnotherThread(ContentDigest& digest, const std::string& bytes, std::size_t from, std::size_t piece) {
    // Joined before returning, so the captured references stay valid and two feeds in a row never
    // overlap.
    std::thread([&] {
        for (std::size_t at = from; at < bytes.size(); at += piece)
            digest.update(at, bytes.data() + at, std::min(piece, bytes.size() - at));
    }).join();
}

class ContentDigestTest : public testing::TestWithParam<Kind> {};

// Past two Dropbox blocks, and far past the size at which the hashing moves to a thread of its own.
const std::string& largeContent() {
    static const std::string bytes = digestedContent(9 * 1024 * 1024 + 123);
    return bytes;
}

TEST_P(ContentDigestTest, StreamedFromAnotherThreadItGivesTheChecksumOfTheWholeContent) {
    const std::string& bytes = largeContent();
    ContentDigest digest(GetParam());
    // Pieces of 65543 bytes don't divide 4 MiB, so some of them straddle a block boundary.
    feedOnAnotherThread(digest, bytes, 0, 65536 + 7);
    // A request retried from an earlier offset sends bytes again: they are counted once.
    feedOnAnotherThread(digest, bytes, 5 * 1024 * 1024, 300000);
    // The second feed resent the last 4 MiB + 123 bytes, yet the count is still the content's
    // size.
    EXPECT_EQ(digest.counted(), bytes.size());
    const std::string expected = referenceOf(GetParam(), bytes);
    EXPECT_EQ(digest.value(), expected);
    EXPECT_TRUE(digest.matches(expected));
    EXPECT_FALSE(digest.matches(referenceOf(GetParam(), bytes.substr(1))));
}

TEST_P(ContentDigestTest, SmallContentAndTheEmptyContent) {
    for (const std::string& bytes : {std::string(), std::string("abc"), digestedContent(5000)}) {
        ContentDigest digest(GetParam());
        digest.update(0, bytes.data(), bytes.size());
        EXPECT_EQ(digest.value(), referenceOf(GetParam(), bytes)) << bytes.size();
    }
}

TEST_P(ContentDigestTest, AGapLeavesNoChecksumAndAResetStartsAfresh) {
    const std::string& bytes = largeContent();
    ContentDigest digest(GetParam());
    digest.update(0, bytes.data(), 2 * 1024 * 1024);
    // The bytes from 2 MiB to 3 MiB are never given, so no checksum can be told.
    digest.update(3 * 1024 * 1024, bytes.data() + 3 * 1024 * 1024, 1024);
    EXPECT_EQ(digest.value(), "");
    EXPECT_FALSE(digest.matches(referenceOf(GetParam(), bytes)));

    // The body starts over, mid-way through the hashing of the first.
    digest.reset();
    EXPECT_EQ(digest.counted(), 0u);
    feedOnAnotherThread(digest, bytes, 0, 1 << 20);
    EXPECT_EQ(digest.value(), referenceOf(GetParam(), bytes));
}

INSTANTIATE_TEST_SUITE_P(EachService, ContentDigestTest,
                         testing::Values(Kind::Md5, Kind::DropboxContentHash, Kind::QuickXorHash));

TEST(ContentDigestKnownValuesTest, WritesEachChecksumAsTheServiceDoes) {
    const auto valueOf = [](Kind kind, const std::string& bytes) {
        ContentDigest digest(kind);
        digest.update(0, bytes.data(), bytes.size());
        return digest.value();
    };
    EXPECT_EQ(valueOf(Kind::Md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    // One block: the SHA-256 of the SHA-256 of "abc".
    EXPECT_EQ(valueOf(Kind::DropboxContentHash, "abc"), "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
    // No update was made, so this is the checksum of empty content. The upper-case text must match
    // although value() writes lower case.
    EXPECT_TRUE(ContentDigest(Kind::Md5).matches("D41D8CD98F00B204E9800998ECF8427E"));
}

}  // namespace
