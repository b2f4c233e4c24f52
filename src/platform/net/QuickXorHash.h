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
    std::array<std::uint64_t, 3> m_cells{};
    std::uint64_t m_length = 0;
    int m_shift = 0;
};

}  // namespace platform::net
