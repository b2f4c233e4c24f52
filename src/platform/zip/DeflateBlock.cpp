#include "platform/zip/DeflateBlock.h"

#include <algorithm>

#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

constexpr std::size_t kWindowSize = 32 * 1024;
constexpr std::size_t kGrowStep = 64 * 1024;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kProbeCount = 4;
constexpr std::size_t kProbeSize = 4 * 1024;
// A probe that its fastest compression cannot shrink below this share of its size counts as
// incompressible.
constexpr double kIncompressible = 0.97;

}  // namespace

BlockDeflater::BlockDeflater() : m_probeOutput(deflateBound(nullptr, kProbeSize))
{
    m_ready = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK
        && deflateInit2(&m_probe, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

BlockDeflater::~BlockDeflater()
{
    deflateEnd(&m_stream);
    deflateEnd(&m_probe);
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
        if (deflateReset(&m_probe) != Z_OK) {
            return false;
        }
        m_probe.next_in = const_cast<Bytef*>(input.data() + probe * stride);
        m_probe.avail_in = static_cast<uInt>(kProbeSize);
        m_probe.next_out = m_probeOutput.data();
        m_probe.avail_out = static_cast<uInt>(m_probeOutput.size());
        if (deflate(&m_probe, Z_FINISH) != Z_STREAM_END
            || static_cast<double>(m_probe.total_out) < kIncompressible * static_cast<double>(kProbeSize)) {
            return false;
        }
    }
    return true;
}

void BlockDeflater::compress(DeflateBlock& block)
{
    const ByteBuffer& input = *block.input;
    block.crc = crc32(0L, input.data(), static_cast<uInt>(input.size()));
    const int level = looksIncompressible(input) ? Z_NO_COMPRESSION : Z_DEFAULT_COMPRESSION;
    if (!m_ready || deflateReset(&m_stream) != Z_OK || deflateParams(&m_stream, level, Z_DEFAULT_STRATEGY) != Z_OK) {
        block.error = zipError(ZipErrorCode::CannotWrite, "the compressor could not start");
        return;
    }
    if (block.previous && !block.previous->empty()) {
        const ByteBuffer& previous = *block.previous;
        const std::size_t length = std::min(previous.size(), kWindowSize);
        deflateSetDictionary(&m_stream, previous.data() + previous.size() - length, static_cast<uInt>(length));
    }

    // Every block but the last ends on a byte boundary without the final-block bit, so the
    // compressed blocks of one file concatenate into a single valid stream.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    block.output.resize(deflateBound(&m_stream, static_cast<uLong>(input.size())) + 16);
    m_stream.next_in = const_cast<Bytef*>(input.data());
    m_stream.avail_in = static_cast<uInt>(input.size());
    std::size_t produced = 0;
    for (;;) {
        if (produced == block.output.size()) {
            block.output.resize(block.output.size() + kGrowStep);
        }
        m_stream.next_out = block.output.data() + produced;
        m_stream.avail_out = static_cast<uInt>(block.output.size() - produced);
        const int result = deflate(&m_stream, flush);
        produced = block.output.size() - m_stream.avail_out;
        if (result == Z_STREAM_ERROR) {
            block.error = zipError(ZipErrorCode::CannotWrite, "the compressor failed");
            return;
        }
        const bool finished = block.last ? result == Z_STREAM_END : (m_stream.avail_out != 0 && m_stream.avail_in == 0);
        if (finished) {
            break;
        }
    }
    block.output.resize(produced);
}

}  // namespace platform::zip
