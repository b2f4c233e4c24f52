#include "platform/foundation/JsonEvents.h"

// RapidJSON 1.1.0's stack adds to its pointer while it is still null, before its first allocation:
// harmless, but the undefined behaviour sanitizer stops there. The check is off for the library's code only.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

#include <string>

#include "platform/foundation/Json.h"

namespace platform::foundation {

namespace {

// RapidJSON writes a lone low surrogate escape ("\udc00") as the three bytes ED B0 80, which no valid
// UTF-8 holds (ED is followed by 80-9F only); every other invalid string it refuses itself. nlohmann
// refuses that escape, so a string holding such bytes is refused here.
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
    explicit RapidJsonEvents(JsonEvents& events) : m_events(events) {}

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
        return !holdsEncodedSurrogate(view) && m_events.string(view);
    }
    bool StartObject() { return m_events.startObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        return !holdsEncodedSurrogate(view) && m_events.key(view);
    }
    bool EndObject(rapidjson::SizeType) { return m_events.endObject(); }
    bool StartArray() { return m_events.startArray(); }
    bool EndArray(rapidjson::SizeType) { return m_events.endArray(); }

private:
    JsonEvents& m_events;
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
// the stack.
constexpr unsigned kRapidJsonFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

JsonRead readWithRapidJson(std::string_view text, JsonEvents& events) {
    // nlohmann skips a byte order mark before the value. Both take a NUL byte outside a string for the
    // end of the text.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    rapidjson::MemoryStream stream(text.data(), text.size());
    RapidJsonEvents handler(events);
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
