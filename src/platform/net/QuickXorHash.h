#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

// OneDrive's quickXorHash, fed piece by piece as the bytes stream: each byte is XORed into a 160-bit
// register at bit (11 * its position) mod 160, and the byte count into the last 8 bytes at the end.
// A value object; the caller owns it for as long as it hashes.
class QuickXorHash {
public:
    void update(const char* data, std::size_t size);
    // The 20 bytes in base64, as the service gives them in file.hashes.quickXorHash.
    std::string base64() const;

private:
    static constexpr int kWidthInBits = 160;
    static constexpr int kShift = 11;
    // Bytes 160 apart land on the same bits, so the bytes are first XORed together by their position
    // mod 160 (whole words at a time), and each of those 160 bytes is placed into the register once,
    // when the hash is read.
    static constexpr std::size_t kColumns = kWidthInBits;
    std::array<std::uint64_t, kColumns / 8> m_columns{};
    std::uint64_t m_length = 0;
};

}  // namespace platform::net
