/*
 * Walks a deflate stream without producing its bytes, to learn where its final block's header
 * starts, where the stream ends to the bit, and how many bytes it stands for. BoundsWalker reads
 * block after block through one BitCursor; for a coded block it first builds the two HuffmanTables
 * and then follows the symbols, adding up lengths in m_inflated. Bits past the end of the data
 * read as zeros instead of failing, so the loops test overran() to stop. A stream that breaks the
 * format yields no result, and bytes after the final block are not looked at.
 */
#include "platform/zip/DeflateBounds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform::zip {

namespace {

// The longest code deflate allows; it also fits the 4 bits that a table entry keeps for the
// length.
constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLengthSymbols = 29;
constexpr unsigned kDistanceSymbols = 30;
constexpr unsigned kEndOfBlock = 256;

// Indexed by the literal symbol less 257: symbol 265 gives index 8, base 11 and one extra bit, so
// a length of 11 or 12.
constexpr std::array<std::uint16_t, kLengthSymbols> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, kLengthSymbols> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, kDistanceSymbols> kDistanceBase = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, kDistanceSymbols> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of its code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads bits least significant first, keeping up to 63 of them ahead in a word; bits past the end
// read as zeros and overran() tells that they were used.
class BitCursor {
public:
    BitCursor(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    // The next bits, at least `count` of them (up to 56) valid.
    std::uint64_t peek(unsigned count)
    {
        if (m_count < count) {
            refill();
        }
        return m_bits;
    }
    // A count of 0 gives 0 and moves nothing, which the length and distance symbols without extra
    // bits rely on.
    std::uint32_t take(unsigned count)
    {
        const auto value = static_cast<std::uint32_t>(peek(count) & ((std::uint64_t{1} << count) - 1));
        skip(count);
        return value;
    }
    // Drops `count` bits already peeked at.
    void skip(unsigned count)
    {
        m_bits >>= count;
        m_count -= count;
    }
    // Refills add whole bytes, so the count modulo 8 is what is left of the current byte: at
    // position 13 with 43 bits held, 3 are dropped and the position is 16.
    void alignToByte() { skip(m_count & 7); }
    // Moves on by whole bytes from a byte boundary.
    void skipBytes(std::uint64_t count)
    {
        // Bytes held ahead have already moved m_next, so they are taken off again: with m_next at
        // 20 and 24 bits held, skipping 10 bytes leads to 20 + 10 - 3 = 27. The word must be
        // cleared too, or its old bits would mix with those of the new place.
        m_next = static_cast<std::size_t>(m_next + count - m_count / 8);
        m_bits = 0;
        m_count = 0;
    }
    // The bits loaded so far less those not yet used.
    std::uint64_t position() const { return static_cast<std::uint64_t>(m_next) * 8 - m_count; }
    bool overran() const { return position() > static_cast<std::uint64_t>(m_size) * 8; }

private:
    void refill()
    {
        if (m_next + sizeof(std::uint64_t) <= m_size) {
            std::uint64_t word = 0;
            std::memcpy(&word, m_data + m_next, sizeof word);
            // Loads eight bytes at once and counts only the whole ones that fit: with 10 bits
            // held, m_next moves by 6 and the count becomes 58. The bits left above the count are
            // the stream's next ones, so the following refill ORs the same values over them. This
            // needs a little-endian host.
            m_bits |= word << m_count;
            m_next += (63 - m_count) / 8;
            m_count |= 56;
            return;
        }
        // m_next moves on even past the end, where zeros come in; that is how position() can
        // exceed the data's size and overran() notice it.
        while (m_count <= 56) {
            const std::uint64_t byte = m_next < m_size ? m_data[m_next] : 0;
            m_bits |= byte << m_count;
            ++m_next;
            m_count += 8;
        }
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// A canonical Huffman code as one lookup table indexed by the next `bits` bits of the stream:
// each entry holds the symbol above 4 bits and its code length below, 0 where no code fits.
class HuffmanTable {
public:
    // Takes one code length per symbol, 0 for an unused one. Lengths 1, 2, 2 give the codes 0, 10
    // and 11. False when the lengths ask for more codes than there are; too few are accepted, and
    // the unfilled entries then fail in decode.
    bool build(const std::uint8_t* lengths, unsigned count)
    {
        std::array<unsigned, kMaxCodeLength + 1> perLength{};
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            ++perLength[lengths[symbol]];
        }
        perLength[0] = 0;
        int left = 1;
        m_bits = 1;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            // The codes still free at this length: each one left over from the length before
            // splits into two. Lengths 1, 2, 2 leave 1 and then 0, while a third code of length 2
            // would give -1.
            left = left * 2 - static_cast<int>(perLength[length]);
            if (left < 0) {
                return false;
            }
            if (perLength[length] != 0) {
                m_bits = length;
            }
        }
        // One element more than the lengths need, because the loop also writes the start for
        // length 16.
        std::array<unsigned, kMaxCodeLength + 2> nextCode{};
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            nextCode[length + 1] = (nextCode[length] + perLength[length]) << 1;
        }
        m_entries.assign(std::size_t{1} << m_bits, 0);
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) {
                continue;
            }
            const unsigned code = nextCode[length]++;
            // Huffman codes are packed with their first bit lowest, while the table is indexed by
            // the stream's bits as read, so the code is turned round: 10 becomes index 01.
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < length; ++bit) {
                reversed |= ((code >> bit) & 1U) << (length - 1 - bit);
            }
            // A code shorter than the index fills every entry that ends in its bits: in a table of
            // 2 bits, the code 0 of length 1 takes entries 0 and 2.
            for (std::size_t index = reversed; index < m_entries.size(); index += std::size_t{1} << length) {
                m_entries[index] = static_cast<std::uint16_t>((symbol << 4) | length);
            }
        }
        return true;
    }

    // The next symbol, or -1 where the bits match no code.
    int decode(BitCursor& bits) const
    {
        // Looks ahead by the longest code possible but uses up only the length of the one found.
        // Near the end the zeros filled in can still match a code, so callers test overran() as
        // well.
        const std::uint16_t entry = m_entries[bits.peek(kMaxCodeLength) & ((std::uint64_t{1} << m_bits) - 1)];
        if ((entry & 15) == 0) {
            return -1;
        }
        bits.skip(entry & 15);
        return entry >> 4;
    }

private:
    std::vector<std::uint16_t> m_entries;
    unsigned m_bits = 1;
};

// Serves for one walk: m_inflated runs on across the blocks, since a match may reach back into an
// earlier one.
class BoundsWalker {
public:
    BoundsWalker(const unsigned char* data, std::size_t size) : m_bits(data, size) {}

    // The bytes 03 00 are a final fixed block holding just its end code: header at bit 0, three
    // header bits, a code of seven zeros, so endBit is 10 and inflatedSize 0.
    std::optional<DeflateBounds> walk()
    {
        DeflateBounds bounds;
        for (;;) {
            // Taken before the final-block bit is read, so it is the position of that very bit,
            // which BlockDeflater::continueAfter clears.
            const std::uint64_t header = m_bits.position();
            const bool final = m_bits.take(1) == 1;
            bool read = false;
            switch (m_bits.take(2)) {
            case 0:
                read = skipStored();
                break;
            case 1:
                read = useFixedCodes() && skipCoded();
                break;
            case 2:
                read = readDynamicCodes() && skipCoded();
                break;
            default:
                break;
            }
            if (!read || m_bits.overran()) {
                return std::nullopt;
            }
            if (final) {
                bounds.finalHeaderBit = header;
                bounds.endBit = m_bits.position();
                bounds.inflatedSize = m_inflated;
                return bounds;
            }
        }
    }

private:
    bool skipStored()
    {
        m_bits.alignToByte();
        const std::uint32_t length = m_bits.take(16);
        const std::uint32_t complement = m_bits.take(16);
        // The length comes again with its bits inverted: 0x0005 must be followed by 0xFFFA. The
        // two 16-bit fields leave the cursor on a byte boundary, as skipBytes needs.
        if ((length ^ 0xFFFFU) != complement) {
            return false;
        }
        m_bits.skipBytes(length);
        m_inflated += length;
        return true;
    }

    bool useFixedCodes()
    {
        // Symbols 286 and 287 and distances 30 and 31 stand for nothing, yet they need their
        // lengths here. Without the two literals the 9-bit codes would start at 396 instead of 400
        // and decode wrongly; skipCoded refuses all four if they turn up.
        std::array<std::uint8_t, 288 + 32> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
        std::fill(lengths.begin() + 288, lengths.end(), 5);
        return m_literals.build(lengths.data(), 288) && m_distances.build(lengths.data() + 288, 32);
    }

    bool readDynamicCodes()
    {
        const unsigned literalCount = m_bits.take(5) + 257;
        const unsigned distanceCount = m_bits.take(5) + 1;
        const unsigned codeLengthCount = m_bits.take(4) + 4;
        std::array<std::uint8_t, 19> codeLengthLengths{};
        for (unsigned i = 0; i < codeLengthCount; ++i) {
            codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(m_bits.take(3));
        }
        HuffmanTable codeLengths;
        // The 5-bit fields can give up to 288 and 32, more than the format allows and more than
        // the array below holds.
        if (literalCount > 286 || distanceCount > 30 || !codeLengths.build(codeLengthLengths.data(), 19)) {
            return false;
        }
        std::array<std::uint8_t, 286 + 30> lengths{};
        const unsigned total = literalCount + distanceCount;
        // Literal and distance lengths form one sequence, so a repeat may run from the first group
        // into the second.
        for (unsigned filled = 0; filled < total;) {
            const int symbol = codeLengths.decode(m_bits);
            if (symbol < 0 || m_bits.overran()) {
                return false;
            }
            if (symbol < 16) {
                lengths[filled++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            unsigned times = 0;
            // 16 repeats the length before it 3 to 6 times, so it cannot come first; 17 stands for
            // 3 to 10 zeros and 18 for 11 to 138.
            if (symbol == 16) {
                if (filled == 0) {
                    return false;
                }
                repeated = lengths[filled - 1];
                times = 3 + m_bits.take(2);
            } else if (symbol == 17) {
                times = 3 + m_bits.take(3);
            } else {
                times = 11 + m_bits.take(7);
            }
            // With 260 lengths in all and 255 filled, a run of 7 is refused, since it would end at
            // 262.
            if (filled + times > total) {
                return false;
            }
            std::fill_n(lengths.begin() + filled, times, repeated);
            filled += times;
        }
        // Without a code for the end of the block, the block could never finish.
        return lengths[kEndOfBlock] != 0 && m_literals.build(lengths.data(), literalCount)
            && m_distances.build(lengths.data() + literalCount, distanceCount);
    }

    // Follows the block's codes to its end-of-block code, counting the bytes they stand for.
    bool skipCoded()
    {
        for (;;) {
            const int symbol = m_literals.decode(m_bits);
            // This test also ends the loop on cut-off data, where the zeros past the end might go
            // on decoding as literals.
            if (symbol < 0 || m_bits.overran()) {
                return false;
            }
            if (symbol < static_cast<int>(kEndOfBlock)) {
                ++m_inflated;
                continue;
            }
            if (symbol == static_cast<int>(kEndOfBlock)) {
                return true;
            }
            const auto lengthSymbol = static_cast<unsigned>(symbol) - kEndOfBlock - 1;
            if (lengthSymbol >= kLengthSymbols) {
                return false;
            }
            // Symbol 266 with its extra bit set is a length of 13 + 1 = 14; distance symbol 4 with
            // its bit set is 5 + 1 = 6. The match is valid once 6 bytes have come before it, and
            // it adds 14.
            const unsigned length = kLengthBase[lengthSymbol] + m_bits.take(kLengthExtra[lengthSymbol]);
            const int distanceSymbol = m_distances.decode(m_bits);
            if (distanceSymbol < 0 || distanceSymbol >= static_cast<int>(kDistanceSymbols)) {
                return false;
            }
            const unsigned distance = kDistanceBase[static_cast<unsigned>(distanceSymbol)] + m_bits.take(kDistanceExtra[static_cast<unsigned>(distanceSymbol)]);
            // A match cannot start before the stream's first byte. It may be longer than its
            // distance, as it can copy bytes that it has just made.
            if (distance > m_inflated) {
                return false;
            }
            m_inflated += length;
        }
    }

    BitCursor m_bits;
    HuffmanTable m_literals;
    HuffmanTable m_distances;
    std::uint64_t m_inflated = 0;
};

}  // namespace

// Empty input gives no result: its zeros read as a stored block whose length and complement do not
// agree.
std::optional<DeflateBounds> findDeflateBounds(const unsigned char* data, std::size_t size)
{
    return BoundsWalker(data, size).walk();
}

}  // namespace platform::zip
