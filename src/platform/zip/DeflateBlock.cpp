#include "platform/zip/DeflateBlock.h"

#include <algorithm>

#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

constexpr std::size_t kWindowSize = 32 * 1024;
constexpr std::size_t kGrowStep = 64 * 1024;
constexpr int kMemoryLevel = 8;

}  // namespace

BlockDeflater::BlockDeflater()
{
    m_ready = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

BlockDeflater::~BlockDeflater()
{
    if (m_ready) {
        deflateEnd(&m_stream);
    }
}

void BlockDeflater::compress(DeflateBlock& block)
{
    const ByteBuffer& input = *block.input;
    block.crc = crc32(0L, input.data(), static_cast<uInt>(input.size()));
    if (!m_ready || deflateReset(&m_stream) != Z_OK) {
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
