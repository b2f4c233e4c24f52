#pragma once

#include <cstddef>
#include <cstdint>

// The archive format's record signatures, fixed sizes, flags and extra field identifiers that both
// the reader and the writer use.
namespace platform::zip::records {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::uint16_t kMadeByUnix = (3 << 8) | 45;
// The two compression methods read and written here.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit size or offset whose value is in the zip64 extra field.
inline constexpr std::uint32_t kWide32 = 0xffffffff;
inline constexpr std::uint16_t kTimestampExtraId = 0x5455;
inline constexpr std::uint8_t kTimestampHasModified = 1;
inline constexpr std::size_t kTimestampSize = 5;

}  // namespace platform::zip::records
