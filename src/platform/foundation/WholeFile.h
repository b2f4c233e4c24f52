#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// A whole file in memory, read with one read into a buffer of the file's size (more reads only when
// the file grows meanwhile or does not know its size, as files under /proc do). Failures carry the
// errno as a POSIX error.
Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);
Result<std::string> readWholeFileText(const std::filesystem::path& path);

// Leaves the bytes a vector grows by as they are, for a buffer that a read fills right after: clearing
// megabytes first costs about as much as reading them.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using FileBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

// As readWholeFile, for large files read only to be decoded.
Result<FileBytes> readWholeFileUncleared(const std::filesystem::path& path);

}  // namespace platform::foundation
