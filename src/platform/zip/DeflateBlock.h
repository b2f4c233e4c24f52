#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <zlib.h>

#include "platform/foundation/Error.h"

namespace platform::zip {

// Leaves the bytes of a resized buffer uninitialised: every byte is filled by a read or by zlib
// before it is used, and zero-filling a block per slice showed up as a real cost.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

// The facts about a source file that its entry header records, taken when it is opened.
struct SourceFacts {
    std::time_t modified = 0;
    std::uint64_t size = 0;
    mode_t mode = 0644;
};

// One slice of one source file on its way into the archive. Slices are compressed independently,
// each primed with the tail of the slice before it, and joined in order into one deflate stream.
struct DeflateBlock {
    std::size_t source = 0;
    bool first = false;
    bool last = false;
    SourceFacts facts;
    std::shared_ptr<const ByteBuffer> input;
    std::shared_ptr<const ByteBuffer> previous;
    std::optional<foundation::Error> error;

    ByteBuffer output;
    uLong crc = 0;
    bool compressed = false;
};

// A raw deflate stream at the default level, reused for block after block by one thread. A block
// that samples show to be incompressible goes into the stream as stored blocks.
class BlockDeflater {
public:
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Fills `output` and `crc`; an unexpected zlib failure becomes the block's error.
    void compress(DeflateBlock& block);

private:
    bool looksIncompressible(const ByteBuffer& input);

    z_stream m_stream{};
    z_stream m_probe{};
    ByteBuffer m_probeOutput;
    bool m_ready = false;
};

}  // namespace platform::zip
