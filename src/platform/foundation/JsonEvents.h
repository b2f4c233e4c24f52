#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::foundation {

// What a JSON text holds, told in the order the text holds it, to a reader that builds no document. A
// member returning false stops the reading, which then fails. Strings and keys are valid UTF-8; their
// views last until the member returns.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;

    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    // Numbers: a whole one of 64 bits without a minus, one with a minus ("-0" too), and any other (with a
    // fraction or an exponent, or too large for the first two).
    virtual bool unsignedNumber(std::uint64_t value) = 0;
    virtual bool negativeNumber(std::int64_t value) = 0;
    virtual bool otherNumber(double value) = 0;
    virtual bool string(std::string_view text) = 0;
    virtual bool startObject() = 0;
    virtual bool key(std::string_view name) = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;

protected:
    JsonEvents() = default;
    JsonEvents(const JsonEvents&) = default;
    JsonEvents(JsonEvents&&) = default;
    JsonEvents& operator=(const JsonEvents&) = default;
    JsonEvents& operator=(JsonEvents&&) = default;
};

// The two lexers a text can be read with. nlohmann's is the reference: what it refuses is refused,
// and every event is the same. RapidJSON's reads a large text about three times faster, but only as
// far as its first number that is not a whole one of 64 bits.
enum class JsonLexer { RapidJson, Nlohmann };

enum class JsonRead {
    Read,
    Refused,    // not one JSON value, or an event returned false
    ReadAgain,  // RapidJSON only: it met another number, which nlohmann reads; the events told are void
};

// Reads `text` as one JSON value (a UTF-8 byte order mark before it is skipped), telling `events`.
JsonRead readJsonEvents(std::string_view text, JsonEvents& events, JsonLexer lexer);

// Reads `text` into a fresh Handler with RapidJSON, and again into another with nlohmann when RapidJSON
// meets a number it leaves to nlohmann: the result is nlohmann's either way. None when the text is refused.
template <typename Handler>
std::optional<Handler> readJsonInto(std::string_view text) {
    std::optional<Handler> handler(std::in_place);
    switch (readJsonEvents(text, *handler, JsonLexer::RapidJson)) {
        case JsonRead::Read: return handler;
        case JsonRead::Refused: return std::nullopt;
        case JsonRead::ReadAgain: break;
    }
    handler.emplace();
    if (readJsonEvents(text, *handler, JsonLexer::Nlohmann) != JsonRead::Read) return std::nullopt;
    return handler;
}

}  // namespace platform::foundation
