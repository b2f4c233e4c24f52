/*
 * Brings names that differ only in case or composition to one form, using ICU. Pure ASCII takes a
 * short path, and text that is not valid UTF-8, or an ICU failure, falls back to lowering ASCII.
 */
#include "platform/foundation/NameFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace platform::foundation {

namespace {

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool isUnicodeText(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    // With no room to write, ICU only measures: valid text ends in an overflow or a termination
    // warning, malformed text in another error.
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<std::int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

std::string foldedName(std::string_view text) {
    // For ASCII, full folding changes only the capitals and composition nothing, so the short path
    // gives the same form.
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; })) return asciiLowered(text);
    // Conversion would turn malformed bytes into U+FFFD, and different broken names could then
    // become equal.
    if (!isUnicodeText(text)) return asciiLowered(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return asciiLowered(text);
    // Canonical caseless matching: decompose, fold, then compose for a stable form.
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))), status);
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString composed = nfc->normalize(decomposed, status);
    if (U_FAILURE(status)) return asciiLowered(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace platform::foundation
