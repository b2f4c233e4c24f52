#include "platform/zip/DeflateBlock.h"

#include <algorithm>

#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

// Archives within 1% of the usual tools' default (zlib's level 6) at twice level 7's speed: level 7
// is as small as zlib 6 but runs at half the speed (bench/zip/README.md).
constexpr int kDefaultLevel = 6;
constexpr std::size_t kProbeCount = 4;
constexpr std::size_t kProbeSize = 4 * 1024;
// A probe that its fastest compression cannot shrink below this share of its size counts as
// incompressible.
constexpr double kIncompressible = 0.97;
// An empty stored block's length and its complement, after its byte-aligned header.
constexpr unsigned char kEmptyStoredLengths[] = {0x00, 0x00, 0xFF, 0xFF};

}  // namespace

BlockDeflater::BlockDeflater()
    : m_default(libdeflate_alloc_compressor(kDefaultLevel)),
      m_fastest(libdeflate_alloc_compressor(1)),
      m_stored(libdeflate_alloc_compressor(0))
{
    m_scanReady = inflateInit2(&m_scan, -MAX_WBITS) == Z_OK;
    if (m_fastest != nullptr) {
        m_probeOutput.resize(libdeflate_deflate_compress_bound(m_fastest, kProbeSize));
    }
}

BlockDeflater::~BlockDeflater()
{
    libdeflate_free_compressor(m_default);
    libdeflate_free_compressor(m_fastest);
    libdeflate_free_compressor(m_stored);
    if (m_scanReady) {
        inflateEnd(&m_scan);
    }
}

// Photos, films and archives are already compressed: the default level searches them for matches
// at full cost, finds none and emits stored blocks anyway. Small samples from across the slice,
// squeezed at the fastest level, tell such data apart for a fraction of that cost.
bool BlockDeflater::looksIncompressible(const ByteBuffer& input)
{
    if (input.size() < kProbeCount * kProbeSize) {
        return false;
    }
    const std::size_t stride = input.size() / kProbeCount;
    for (std::size_t probe = 0; probe < kProbeCount; ++probe) {
        const std::size_t size =
            libdeflate_deflate_compress(m_fastest, input.data() + probe * stride, kProbeSize, m_probeOutput.data(), m_probeOutput.size());
        if (size == 0 || static_cast<double>(size) < kIncompressible * static_cast<double>(kProbeSize)) {
            return false;
        }
    }
    return true;
}

// The compressor only makes complete streams. Decoding the slice's stream block by block finds where
// its last block starts and where the stream ends, to the bit; decoding costs a small share of
// compressing and proves the stream sound on the way.
bool BlockDeflater::continueAfter(DeflateBlock& block)
{
    if (!m_scanReady || inflateReset(&m_scan) != Z_OK) {
        return false;
    }
    m_scanOutput.resize(std::max<std::size_t>(block.input.size(), 1));
    m_scan.next_in = block.output.data();
    m_scan.avail_in = static_cast<uInt>(block.output.size());
    m_scan.next_out = m_scanOutput.data();
    m_scan.avail_out = static_cast<uInt>(m_scanOutput.size());
    std::uint64_t lastHeaderBit = 0;
    std::optional<std::uint64_t> endBit;
    for (;;) {
        const int result = inflate(&m_scan, Z_BLOCK);
        if (result == Z_STREAM_END) {
            if (!endBit || m_scan.total_out != block.input.size()) {
                return false;
            }
            const std::uint64_t bitsRead = *endBit;
            // The final-block bit goes; the empty stored block's three header bits are zeros, then
            // the stream pads to the next byte and gives the block's lengths.
            block.output[lastHeaderBit / 8] &= static_cast<unsigned char>(~(1U << (lastHeaderBit % 8)));
            const std::uint64_t headerEnd = bitsRead + 3;
            const std::size_t aligned = static_cast<std::size_t>((headerEnd + 7) / 8);
            block.output.resize(static_cast<std::size_t>((bitsRead + 7) / 8));
            if (bitsRead % 8 != 0) {
                block.output.back() &= static_cast<unsigned char>((1U << (bitsRead % 8)) - 1);
            }
            block.output.resize(aligned, 0);
            block.output.insert(block.output.end(), std::begin(kEmptyStoredLengths), std::end(kEmptyStoredLengths));
            return true;
        }
        if (result != Z_OK) {
            return false;
        }
        // Stopped at the end of a block: what follows is the next block's header, or, after the last
        // block, the padding. Only here is the position known to the bit: the stream's end skips the
        // padding.
        if ((m_scan.data_type & 128) != 0) {
            const std::uint64_t bitsRead = static_cast<std::uint64_t>(m_scan.next_in - block.output.data()) * 8 - (m_scan.data_type & 7);
            if ((m_scan.data_type & 64) != 0) {
                endBit = bitsRead;
            } else {
                lastHeaderBit = bitsRead;
            }
        }
    }
}

void BlockDeflater::compress(DeflateBlock& block)
{
    const ByteBuffer& input = block.input;
    block.crc = libdeflate_crc32(0, input.data(), input.size());
    if (m_default == nullptr || m_fastest == nullptr || m_stored == nullptr) {
        block.error = zipError(ZipErrorCode::CannotWrite, "the compressor could not start");
        return;
    }
    libdeflate_compressor* compressor = looksIncompressible(input) ? m_stored : m_default;
    block.output.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
    const std::size_t produced = libdeflate_deflate_compress(compressor, input.data(), input.size(), block.output.data(), block.output.size());
    block.output.resize(produced);
    // Every slice but the last ends on a byte boundary without the final-block bit, so the slices of
    // one file join into a single valid stream.
    if (produced == 0 || (!block.last && !continueAfter(block))) {
        block.error = zipError(ZipErrorCode::CannotWrite, "the compressor failed");
    }
}

}  // namespace platform::zip
