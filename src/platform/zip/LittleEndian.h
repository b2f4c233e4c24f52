#pragma once

#include <cstdint>
#include <string>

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

inline void append16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

inline void append32(std::string& out, std::uint32_t value)
{
    append16(out, static_cast<std::uint16_t>(value & 0xffff));
    append16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void append64(std::string& out, std::uint64_t value)
{
    append32(out, static_cast<std::uint32_t>(value & 0xffffffff));
    append32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace platform::zip
