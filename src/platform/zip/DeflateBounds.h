#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::zip {

// Where a raw deflate stream's final block starts and where its data ends, counted in bits from the
// stream's first byte, and how many bytes it inflates to.
struct DeflateBounds {
    std::uint64_t finalHeaderBit = 0;
    std::uint64_t endBit = 0;
    std::uint64_t inflatedSize = 0;
};

// Walks a complete raw deflate stream block by block, decoding its codes without producing the
// inflated bytes. Nothing when the stream is malformed: a bad header or code, a distance reaching
// before the stream's start, or data running past `size`.
std::optional<DeflateBounds> findDeflateBounds(const unsigned char* data, std::size_t size);

}  // namespace platform::zip
