/*
 * Turns the raw name bytes of an archive entry into text. entryNameAsUtf8 tries its sources in a
 * fixed order: a matching Unicode Path field, then the bytes as stored when nothing calls for a
 * conversion, and last a conversion from code page 437 through ICU. When ICU reports a failure,
 * the stored bytes are returned unchanged, so the caller is not told of it.
 */
#include "platform/zip/EntryName.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <zlib.h>

#include "platform/zip/LittleEndian.h"

namespace platform::zip {

namespace {

constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr std::uint8_t kUnicodePathVersion = 1;
// One version byte and a four-byte checksum precede the name.
constexpr std::size_t kUnicodePathHeader = 5;

// The Unicode Path field's name, when the field belongs to this very stored name (its checksum
// matches) and holds UTF-8; empty otherwise.
std::string unicodePath(std::string_view stored, const unsigned char* extra, std::size_t extraSize)
{
    std::size_t at = 0;
    // Each field is a two-byte id, a two-byte length and that many bytes, so a field with 9 bytes
    // of data moves `at` on by 13. A length running past the end gives up the search.
    while (at + 4 <= extraSize) {
        const std::uint16_t id = load16(extra + at);
        const std::size_t size = load16(extra + at + 2);
        if (at + 4 + size > extraSize) {
            return {};
        }
        const unsigned char* field = extra + at + 4;
        if (id == kUnicodePathId && size > kUnicodePathHeader && field[0] == kUnicodePathVersion) {
            const auto checksum = crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
            const std::string_view name(reinterpret_cast<const char*>(field + kUnicodePathHeader), size - kUnicodePathHeader);
            // The checksum covers the stored name's bytes, so after a rename by a tool that left
            // this field alone the two differ and the old name is not used.
            return load32(field + 1) == checksum && isUtf8(name) ? std::string(name) : std::string();
        }
        at += 4 + size;
    }
    return {};
}

std::string fromCodePage437(std::string_view stored)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("ibm-437", &status), ucnv_close);
    if (U_FAILURE(status)) {
        return std::string(stored);
    }
    // Each byte of the code page is one UTF-16 unit, and each unit at most three UTF-8 bytes.
    std::vector<UChar> units(stored.size() + 1);
    const std::int32_t unitCount = ucnv_toUChars(converter.get(), units.data(), static_cast<std::int32_t>(units.size()),
        stored.data(), static_cast<std::int32_t>(stored.size()), &status);
    std::string utf8(stored.size() * 3 + 1, '\0');
    std::int32_t length = 0;
    u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &length, units.data(), unitCount, &status);
    if (U_FAILURE(status)) {
        return std::string(stored);
    }
    utf8.resize(static_cast<std::size_t>(length));
    return utf8;
}

}  // namespace

std::string entryNameAsUtf8(std::string_view stored, bool flaggedUtf8, bool madeOnDos, const unsigned char* extra,
    std::size_t extraSize)
{
    if (std::string unicode = unicodePath(stored, extra, extraSize); !unicode.empty()) {
        return unicode;
    }
    // Printable ASCII is the same in both encodings, so such names need no converter.
    if (flaggedUtf8 || !madeOnDos || isAscii(stored)) {
        return std::string(stored);
    }
    return fromCodePage437(stored);
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
    // With no buffer to write to, well-formed text reports an overflow, which counts as success
    // here; malformed text reports a different error. Empty text passes as well.
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

bool hostSeparatesWithBackslash(std::uint8_t host)
{
    constexpr std::uint8_t kMsDos = 0;
    constexpr std::uint8_t kNtfs = 11;
    constexpr std::uint8_t kVfat = 14;
    return host == kMsDos || host == kNtfs || host == kVfat;
}

}  // namespace platform::zip
