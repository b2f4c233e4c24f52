/*
 * Computes a 160-bit XOR hash over data that arrives in pieces. update() folds the bytes into
 * m_columns by position, and m_length carries that position between calls, so pieces must come in
 * stream order. base64() builds the register from the columns without changing them, so more data
 * may follow.
 */
#include "platform/net/QuickXorHash.h"

#include <cstring>

#include <openssl/evp.h>

namespace platform::net {

void QuickXorHash::update(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    auto* columns = reinterpret_cast<unsigned char*>(m_columns.data());
    // With m_length at 150 and 400 new bytes, 10 go to columns 150 to 159, two whole blocks follow
    // from column 0, and the last 70 go to columns 0 to 69.
    std::size_t column = static_cast<std::size_t>(m_length % kColumns);
    m_length += size;
    for (; column != 0 && size > 0; --size) {
        columns[column] ^= *bytes++;
        column = column + 1 == kColumns ? 0 : column + 1;
    }
    for (; size >= kColumns; size -= kColumns, bytes += kColumns) {
        for (std::size_t word = 0; word < m_columns.size(); ++word) {
            std::uint64_t value;
            std::memcpy(&value, bytes + 8 * word, sizeof value);
            m_columns[word] ^= value;
        }
    }
    for (std::size_t i = 0; i < size; ++i) columns[i] ^= bytes[i];
}

std::string QuickXorHash::base64() const {
    // The byte at position k (mod 160) goes in at bit 11 * k (mod 160), wrapping round the register.
    std::array<unsigned char, kWidthInBits / 8> bytes{};
    const auto* columns = reinterpret_cast<const unsigned char*>(m_columns.data());
    for (std::size_t k = 0; k < kColumns; ++k) {
        // Column 14 starts at bit 154, so its bits 6 and 7 wrap to bits 0 and 1.
        const std::size_t at = (kShift * k) % kWidthInBits;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            if ((columns[k] >> bit & 1) == 0) continue;
            const std::size_t to = (at + bit) % kWidthInBits;
            bytes[to / 8] ^= static_cast<unsigned char>(1u << (to % 8));
        }
    }
    for (std::size_t i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] ^= static_cast<unsigned char>(m_length >> (8 * i));
    // 20 bytes make 28 characters, plus the NUL that EVP_EncodeBlock writes.
    unsigned char text[4 * ((bytes.size() + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, bytes.data(), static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

}  // namespace platform::net
