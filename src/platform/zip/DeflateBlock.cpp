#include "platform/zip/DeflateBlock.h"

#include <algorithm>

#include "platform/zip/DeflateBounds.h"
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
    if (m_fastest != nullptr) {
        m_probeOutput.resize(libdeflate_deflate_compress_bound(m_fastest, kProbeSize));
    }
}

BlockDeflater::~BlockDeflater()
{
    libdeflate_free_compressor(m_default);
    libdeflate_free_compressor(m_fastest);
    libdeflate_free_compressor(m_stored);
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

// The compressor only makes complete streams. Walking the slice's stream finds where its last block
// starts and where the stream ends, to the bit, and checks on the way that it stands for the slice.
bool BlockDeflater::continueAfter(DeflateBlock& block)
{
    const auto bounds = findDeflateBounds(block.output.data(), block.output.size());
    if (!bounds || bounds->inflatedSize != block.input.size()) {
        return false;
    }
    const std::uint64_t endBit = bounds->endBit;
    // The final-block bit goes; the empty stored block's three header bits are zeros, then the
    // stream pads to the next byte and gives the block's lengths.
    block.output[bounds->finalHeaderBit / 8] &= static_cast<unsigned char>(~(1U << (bounds->finalHeaderBit % 8)));
    const std::size_t aligned = static_cast<std::size_t>((endBit + 3 + 7) / 8);
    block.output.resize(static_cast<std::size_t>((endBit + 7) / 8));
    if (endBit % 8 != 0) {
        block.output.back() &= static_cast<unsigned char>((1U << (endBit % 8)) - 1);
    }
    block.output.resize(aligned, 0);
    block.output.insert(block.output.end(), std::begin(kEmptyStoredLengths), std::end(kEmptyStoredLengths));
    return true;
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
