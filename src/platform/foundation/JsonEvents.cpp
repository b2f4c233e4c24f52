#include "platform/foundation/JsonEvents.h"

// RapidJSON 1.1.0's stack adds to its pointer while it is still null, before its first allocation:
// harmless, but the undefined behaviour sanitizer stops there. The check is off for the library's code only.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
// Strings are copied and whitespace skipped 16 bytes at a time (see paddedCopy).
#ifdef __SSE2__
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

#include <cstring>
#include <string>

#include "platform/foundation/Json.h"

namespace platform::foundation {

namespace {

// Whether `text` is valid UTF-8 (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF),
// as nlohmann's lexer checks each string. Outside strings a JSON text is ASCII, so a byte past it
// there is refused either way.
bool holdsOnlyValidUtf8(std::string_view text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    const auto continuation = [&](std::size_t offset, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at + offset < end && at[offset] >= low && at[offset] <= high;
    };
    while (at < end) {
        // Mostly ASCII: sixteen bytes at a time.
        if (end - at >= 16) {
            std::uint64_t first, second;
            std::memcpy(&first, at, 8);
            std::memcpy(&second, at + 8, 8);
            if (((first | second) & 0x8080808080808080) == 0) {
                at += 16;
                continue;
            }
        }
        const unsigned char lead = *at;
        std::size_t length = 0;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = continuation(1) ? 2 : 0;
        else if (lead == 0xE0) length = continuation(1, 0xA0) && continuation(2) ? 3 : 0;
        else if (lead == 0xED) length = continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
        else if (lead >= 0xE1 && lead <= 0xEF) length = continuation(1) && continuation(2) ? 3 : 0;
        else if (lead == 0xF0) length = continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
        else if (lead >= 0xF1 && lead <= 0xF3) length = continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
        else if (lead == 0xF4) length = continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The text RapidJSON reads in place, its strings unescaped where they stand: ended by a NUL byte, and
// followed by 16 more, since its SSE2 scans read whole aligned blocks of 16, up to 15 bytes past that NUL.
std::string paddedCopy(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + 17);
    copy.append(text);
    copy.append(17, '\0');
    return copy;
}

// RapidJSON writes a lone low surrogate escape ("\udc00") as the three bytes ED B0 80, which no valid
// UTF-8 holds (ED is followed by 80-9F only). nlohmann refuses that escape, so a string holding such
// bytes is refused here.
bool holdsEncodedSurrogate(std::string_view text) {
    for (std::size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1))
        if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
    return false;
}

// RapidJSON's events, as JsonEvents tells them. RapidJSON calls Int and Int64 for numbers with a minus
// only, Uint and Uint64 for the others, as nlohmann's number_integer and number_unsigned. It reads the
// other numbers unlike strtod, which nlohmann calls: the last bit of some ("2.4703282292062327e-324"
// is not 0), a number where strtod overflows ("1.0e309", which nlohmann refuses); so it stops there,
// and the text is read again by nlohmann.
class RapidJsonEvents {
public:
    // `mayEscapeSurrogates`: whether the text holds "\ud" or "\uD", without which no string has a
    // surrogate escape.
    RapidJsonEvents(JsonEvents& events, bool mayEscapeSurrogates)
        : m_events(events), m_mayEscapeSurrogates(mayEscapeSurrogates) {}

    bool sawOtherNumber() const { return m_sawOtherNumber; }

    bool Null() { return m_events.null(); }
    bool Bool(bool value) { return m_events.boolean(value); }
    bool Int(int value) { return m_events.negativeNumber(value); }
    bool Uint(unsigned value) { return m_events.unsignedNumber(value); }
    bool Int64(std::int64_t value) { return m_events.negativeNumber(value); }
    bool Uint64(std::uint64_t value) { return m_events.unsignedNumber(value); }
    bool Double(double) {
        m_sawOtherNumber = true;
        return false;
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        return !(m_mayEscapeSurrogates && holdsEncodedSurrogate(view)) && m_events.string(view);
    }
    bool StartObject() { return m_events.startObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        return !(m_mayEscapeSurrogates && holdsEncodedSurrogate(view)) && m_events.key(view);
    }
    bool EndObject(rapidjson::SizeType) { return m_events.endObject(); }
    bool StartArray() { return m_events.startArray(); }
    bool EndArray(rapidjson::SizeType) { return m_events.endArray(); }

private:
    JsonEvents& m_events;
    bool m_mayEscapeSurrogates;
    bool m_sawOtherNumber = false;
};

// nlohmann's events, as JsonEvents tells them.
class NlohmannEvents {
public:
    using json = nlohmann::json;

    explicit NlohmannEvents(JsonEvents& events) : m_events(events) {}

    bool null() { return m_events.null(); }
    bool boolean(bool value) { return m_events.boolean(value); }
    bool number_integer(json::number_integer_t value) { return m_events.negativeNumber(value); }
    bool number_unsigned(json::number_unsigned_t value) { return m_events.unsignedNumber(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return m_events.otherNumber(value); }
    bool string(json::string_t& text) { return m_events.string(text); }
    bool binary(json::binary_t&) { return false; }  // never in a JSON text
    bool start_object(std::size_t) { return m_events.startObject(); }
    bool key(json::string_t& name) { return m_events.key(name); }
    bool end_object() { return m_events.endObject(); }
    bool start_array(std::size_t) { return m_events.startArray(); }
    bool end_array() { return m_events.endArray(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    JsonEvents& m_events;
};

// Iterative: nlohmann takes any depth of nesting, where RapidJSON's recursive parser would overflow
// the stack. The encoding is checked before (holdsOnlyValidUtf8), at several times the speed of
// RapidJSON's own check, byte by byte.
constexpr unsigned kRapidJsonFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag;

JsonRead readWithRapidJson(std::string_view text, JsonEvents& events) {
    // nlohmann skips a byte order mark before the value.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Both lexers take a NUL byte for the end of the text (inside a string, the string is then not closed).
    text = text.substr(0, text.find('\0'));
    if (!holdsOnlyValidUtf8(text)) return JsonRead::Refused;
    std::string inPlace = paddedCopy(text);
    rapidjson::InsituStringStream stream(inPlace.data());
    const bool mayEscapeSurrogates =
        text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos;
    RapidJsonEvents handler(events, mayEscapeSurrogates);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kRapidJsonFlags>(stream, handler);
    if (result) return JsonRead::Read;
    // Too big: a number past the range of doubles, or a zero with an exponent past 308, which nlohmann reads.
    const bool otherNumber = handler.sawOtherNumber() || result.Code() == rapidjson::kParseErrorNumberTooBig;
    return otherNumber ? JsonRead::ReadAgain : JsonRead::Refused;
}

}  // namespace

JsonRead readJsonEvents(std::string_view text, JsonEvents& events, JsonLexer lexer) {
    if (lexer == JsonLexer::RapidJson) return readWithRapidJson(text, events);
    NlohmannEvents handler(events);
    return nlohmann::json::sax_parse(text.begin(), text.end(), &handler) ? JsonRead::Read : JsonRead::Refused;
}

}  // namespace platform::foundation
