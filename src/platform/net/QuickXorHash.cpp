#include "platform/net/QuickXorHash.h"

#include <algorithm>

#include <openssl/evp.h>

namespace platform::net {

// Bytes 160 apart land on the same bits, so each of the first 160 positions XORs its whole column
// at once: one pass over the data, whatever its size.
void QuickXorHash::update(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t cell = static_cast<std::size_t>(m_shift / 64);
    int offset = m_shift % 64;
    const std::size_t columns = std::min<std::size_t>(size, kWidthInBits);
    for (std::size_t i = 0; i < columns; ++i) {
        const bool isLastCell = cell == m_cells.size() - 1;
        const int bitsInCell = isLastCell ? kWidthInBits % 64 : 64;
        std::uint64_t column = 0;
        for (std::size_t j = i; j < size; j += kWidthInBits) column ^= bytes[j];
        m_cells[cell] ^= column << offset;
        if (offset > bitsInCell - 8) m_cells[isLastCell ? 0 : cell + 1] ^= column >> (bitsInCell - offset);
        offset += kShift;
        while (offset >= bitsInCell) {
            cell = isLastCell ? 0 : cell + 1;
            offset -= bitsInCell;
        }
    }
    m_shift = static_cast<int>((m_shift + kShift * (size % kWidthInBits)) % kWidthInBits);
    m_length += size;
}

std::string QuickXorHash::base64() const {
    std::array<unsigned char, kWidthInBits / 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(m_cells[i / 8] >> (8 * (i % 8)));
    for (std::size_t i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] ^= static_cast<unsigned char>(m_length >> (8 * i));
    unsigned char text[4 * ((bytes.size() + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, bytes.data(), static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

}  // namespace platform::net
