/*
 * Checks what findDeflateBounds reports for a raw deflate stream: the bit where the final block's
 * header begins, the bit where the stream ends, and the inflated size. Streams made by libdeflate
 * and zlib are measured a second time by zlib's own inflater, and the two bit positions must agree
 * exactly. The other test feeds truncated and hand-packed streams that must give no result, then
 * one valid hand-packed stream whose answer is worked out by hand.
 */
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/zip/DeflateBounds.h"

namespace platform::zip {
namespace {

using Bytes = std::vector<unsigned char>;

// The same facts found the slow, trusted way: zlib inflating block by block, which stops after each
// block and tells the bit it stopped at.
std::optional<DeflateBounds> boundsByInflating(const Bytes& stream, std::size_t inflatedSize)
{
    z_stream inflater{};
    // Negative window bits select raw deflate, with no zlib header or checksum around it, which is
    // what both makers below produce.
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    // The spare byte keeps out.data() non-null when the input is empty; inflate rejects a null
    // output pointer.
    Bytes out(inflatedSize + 1);
    inflater.next_in = const_cast<unsigned char*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    DeflateBounds bounds;
    std::optional<DeflateBounds> found;
    for (;;) {
        const int result = inflate(&inflater, Z_BLOCK);
        if (result == Z_STREAM_END) {
            bounds.inflatedSize = inflater.total_out;
            found = bounds;
            break;
        }
        if (result != Z_OK) {
            break;
        }
        // In data_type, 128 marks a block boundary, 64 the final block, and the low three bits
        // count the unused bits of the last byte taken: three bytes taken with five unused bits
        // give 3 * 8 - 5 = 19. Each non-final boundary overwrites finalHeaderBit, so what remains
        // is the start of the final block. A stream of one block leaves it at its initial value.
        if ((inflater.data_type & 128) != 0) {
            const std::uint64_t bit = static_cast<std::uint64_t>(inflater.next_in - stream.data()) * 8 - (inflater.data_type & 7);
            ((inflater.data_type & 64) != 0 ? bounds.endBit : bounds.finalHeaderBit) = bit;
        }
    }
    inflateEnd(&inflater);
    return found;
}

Bytes withLibdeflate(const std::string& input, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor, input.size()));
    out.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// zlib makes the kinds of blocks libdeflate seldom does: fixed codes, and non-final blocks ended by
// flushes in the middle of the input, stored empty ones among them.
Bytes withZlib(const std::string& input, int strategy, int flushEvery)
{
    z_stream deflater{};
    deflateInit2(&deflater, 6, Z_DEFLATED, -MAX_WBITS, 8, strategy);
    // Each flush adds bytes that deflateBound does not count, so 64 are reserved per piece: 102400
    // bytes flushed every 7000 give 64 * (14 + 1) = 960 extra.
    Bytes out(deflateBound(&deflater, input.size()) + 64 * (input.size() / std::max(flushEvery, 1) + 1));
    deflater.next_out = out.data();
    deflater.avail_out = static_cast<uInt>(out.size());
    std::size_t offset = 0;
    // The body has to run once even for empty input, because Z_FINISH is what writes the final
    // block.
    do {
        const std::size_t piece = flushEvery > 0 ? std::min<std::size_t>(flushEvery, input.size() - offset) : input.size() - offset;
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
        deflater.avail_in = static_cast<uInt>(piece);
        offset += piece;
        // Testing for the end first also avoids dividing by zero, since flushEvery 0 takes the
        // whole input in one piece. Otherwise the flushes alternate: after 7000 of 7000 the
        // quotient 1 gives Z_BLOCK, which ends a block without byte alignment, and after 14000 the
        // quotient 2 gives Z_FULL_FLUSH, which adds an empty stored block and aligns.
        deflate(&deflater, offset == input.size() ? Z_FINISH : (offset / flushEvery) % 2 == 0 ? Z_FULL_FLUSH : Z_BLOCK);
    } while (offset < input.size());
    out.resize(deflater.total_out);
    deflateEnd(&deflater);
    return out;
}

std::string words(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {"folder ", "photo ", "archive ", "cloud ", "sync\n", "revision ", "42 ", "the "};
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) out += kWords[random() % 8];
    out.resize(size);
    return out;
}

std::string noise(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

TEST(DeflateBoundsTest, AgreesWithZlibOnEveryKindOfBlock)
{
    // The sizes matter: a stored block holds at most 65535 bytes, so 100 KiB needs at least two of
    // them, and finalHeaderBit is then not simply zero.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"one byte", "x"},
        {"short text", words(100, 1)},
        {"text", words(100 * 1024, 2)},
        {"noise", noise(100 * 1024, 3)},
        {"one repeated byte", std::string(100 * 1024, 'z')},
        {"text, noise, text", words(90 * 1024, 4) + noise(70 * 1024, 5) + words(90 * 1024, 6)},
        {"long text", words(400 * 1024, 7)},
    };
    struct Maker {
        std::string name;
        // A plain function pointer, so the lambdas below cannot capture; each spells out its own
        // level or strategy.
        Bytes (*make)(const std::string&);
    };
    const std::vector<Maker> makers = {
        {"libdeflate 0 (stored)", [](const std::string& in) { return withLibdeflate(in, 0); }},
        {"libdeflate 1", [](const std::string& in) { return withLibdeflate(in, 1); }},
        {"libdeflate 6", [](const std::string& in) { return withLibdeflate(in, 6); }},
        {"libdeflate 12", [](const std::string& in) { return withLibdeflate(in, 12); }},
        {"zlib fixed codes", [](const std::string& in) { return withZlib(in, Z_FIXED, 0); }},
        {"zlib Huffman only, flushed", [](const std::string& in) { return withZlib(in, Z_HUFFMAN_ONLY, 7000); }},
        {"zlib run lengths", [](const std::string& in) { return withZlib(in, Z_RLE, 0); }},
        {"zlib default, flushed", [](const std::string& in) { return withZlib(in, Z_DEFAULT_STRATEGY, 50000); }},
    };
    for (const auto& [inputName, input] : inputs) {
        for (const Maker& maker : makers) {
            const Bytes stream = maker.make(input);
            const auto expected = boundsByInflating(stream, input.size());
            // Stops here if zlib itself cannot read the stream, before expected is dereferenced.
            ASSERT_TRUE(expected.has_value()) << maker.name << " / " << inputName;
            const auto found = findDeflateBounds(stream.data(), stream.size());
            ASSERT_TRUE(found.has_value()) << maker.name << " / " << inputName;
            EXPECT_EQ(found->finalHeaderBit, expected->finalHeaderBit) << maker.name << " / " << inputName;
            EXPECT_EQ(found->endBit, expected->endBit) << maker.name << " / " << inputName;
            EXPECT_EQ(found->inflatedSize, input.size()) << maker.name << " / " << inputName;
        }
    }
}

// Bits written least significant first, as deflate packs them.
class BitWriter {
public:
    void put(std::uint32_t value, unsigned count)
    {
        // A zero byte is appended whenever the bit count reaches a multiple of 8, so unused high
        // bits of the last byte stay zero. put(1, 1) then put(3, 2) gives 0x07.
        for (unsigned i = 0; i < count; ++i, ++m_bits) {
            if (m_bits % 8 == 0) m_bytes.push_back(0);
            m_bytes.back() |= static_cast<unsigned char>(((value >> i) & 1U) << (m_bits % 8));
        }
    }
    // A Huffman code goes most significant bit first.
    void putCode(std::uint32_t code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;) put((code >> i) & 1U, 1);
    }
    Bytes bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    unsigned m_bits = 0;
};

TEST(DeflateBoundsTest, RefusesMalformedStreams)
{
    const Bytes sound = withLibdeflate(words(64 * 1024, 8), 6);
    std::vector<std::pair<std::string, Bytes>> streams;
    // Cutting to 0 bytes may also hand over a null pointer with size 0; cutting off one byte loses
    // the end of the final block.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, sound.size() / 2, sound.size() - 1}) {
        streams.emplace_back("cut to " + std::to_string(cut) + " bytes", Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    BitWriter reserved;
    reserved.put(1, 1);
    reserved.put(3, 2);
    streams.emplace_back("reserved block type", reserved.bytes());
    BitWriter badStored;
    badStored.put(1, 1);
    badStored.put(0, 2);
    badStored.put(0, 5);
    // The length 5 must be followed by its ones' complement, 0xFFFA, but 5 is repeated.
    badStored.put(5, 16);
    badStored.put(5, 16);
    streams.emplace_back("stored length without its complement", badStored.bytes());
    BitWriter tooFar;
    tooFar.put(1, 1);
    tooFar.put(1, 2);
    tooFar.putCode(0b0011'0000 + 'a', 8);  // the literal 'a'
    tooFar.putCode(0b000'0001, 7);          // length 3
    tooFar.putCode(1, 5);                   // distance 2, one byte before the stream's start
    tooFar.putCode(0, 7);                   // end of block
    streams.emplace_back("distance before the start", tooFar.bytes());
    BitWriter noEnd;
    // A non-final, empty fixed-code block takes 1 + 2 + 7 = 10 bits. The six zero bits of padding
    // then read as the start of another non-final stored block, whose length is absent.
    noEnd.put(0, 1);
    noEnd.put(1, 2);
    noEnd.putCode(0, 7);
    streams.emplace_back("no final block", noEnd.bytes());

    for (const auto& [name, stream] : streams) {
        EXPECT_FALSE(findDeflateBounds(stream.data(), stream.size()).has_value()) << name;
    }
    // The hand-made fixed-code block is sound once its distance stays within what came before.
    BitWriter near;
    near.put(1, 1);
    near.put(1, 2);
    near.putCode(0b0011'0000 + 'a', 8);
    near.putCode(0b000'0001, 7);
    // Distance code 0 means distance 1, so the copy of length 3 repeats the single 'a' and
    // overlaps its own output: 1 + 3 = 4 bytes.
    near.putCode(0, 5);
    near.putCode(0, 7);
    const Bytes nearStream = near.bytes();
    const auto found = findDeflateBounds(nearStream.data(), nearStream.size());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->inflatedSize, 4U);
    EXPECT_EQ(found->finalHeaderBit, 0U);
    // Header, literal, length, distance and end of block add up to 30; the two padding bits of the
    // fourth byte are not counted.
    EXPECT_EQ(found->endBit, 3U + 8 + 7 + 5 + 7);
}

}  // namespace
}  // namespace platform::zip
