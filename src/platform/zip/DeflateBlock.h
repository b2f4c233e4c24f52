#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "platform/foundation/Error.h"
#include "platform/foundation/UnclearedAllocator.h"

namespace platform::zip {

// Every byte of a block is filled by a read or by the compressor before it is used, and
// zero-filling a block per slice showed up as a real cost.
using ByteBuffer = std::vector<unsigned char, foundation::UnclearedAllocator<unsigned char>>;

// The facts about a source file that its entry header records, taken when it is opened.
struct SourceFacts {
    std::time_t modified = 0;
    std::uint64_t size = 0;
    mode_t mode = 0644;
};

// One slice of one source file on its way into the archive. Slices are compressed each on its own
// and joined in order into one deflate stream.
struct DeflateBlock {
    std::size_t source = 0;
    bool first = false;
    bool last = false;
    // On the last slice: the file was longer once read than when it was opened, and the entry holds
    // only what it had then.
    bool grew = false;
    SourceFacts facts;
    ByteBuffer input;
    std::optional<foundation::Error> error;

    ByteBuffer output;
    uLong crc = 0;
    bool compressed = false;
};

// Compresses slice after slice for one thread, within 1% of what the usual default level makes. A
// slice that samples show to be incompressible goes into the stream as stored blocks.
class BlockDeflater {
public:
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Fills `output` and `crc`; a compressor that cannot start or an output that does not read back
    // as a deflate stream becomes the block's error.
    void compress(DeflateBlock& block);

private:
    bool looksIncompressible(const ByteBuffer& input);
    // Turns a complete stream into one that goes on: the final-block bit cleared and an empty stored
    // block after the end, so the next slice's stream starts on a byte boundary.
    bool continueAfter(DeflateBlock& block);

    libdeflate_compressor* m_default = nullptr;
    libdeflate_compressor* m_fastest = nullptr;
    libdeflate_compressor* m_stored = nullptr;
    ByteBuffer m_probeOutput;
};

}  // namespace platform::zip
