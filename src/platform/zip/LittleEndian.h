#pragma once

#include <cstdint>

namespace platform::zip {

// Archive records store their numbers little-endian at fixed offsets, whatever the machine.
inline std::uint16_t load16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t load32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(load16(at)) | (static_cast<std::uint32_t>(load16(at + 2)) << 16);
}

inline std::uint64_t load64(const unsigned char* at)
{
    return static_cast<std::uint64_t>(load32(at)) | (static_cast<std::uint64_t>(load32(at + 4)) << 32);
}

}  // namespace platform::zip
