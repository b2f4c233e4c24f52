#include "platform/foundation/JsonEvents.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace platform::foundation;

// Every event written down, numbers by kind and exact value, strings by their bytes.
class EventLog : public JsonEvents {
public:
    std::string text;

    bool null() override { return add("null"); }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    bool unsignedNumber(std::uint64_t value) override { return add("u" + std::to_string(value)); }
    bool negativeNumber(std::int64_t value) override { return add("i" + std::to_string(value)); }
    bool otherNumber(double value) override {
        return add("d" + std::to_string(std::bit_cast<std::uint64_t>(value)));
    }
    bool string(std::string_view value) override { return add("s" + sized(value)); }
    bool startObject() override { return add("{"); }
    bool key(std::string_view name) override { return add("k" + sized(name)); }
    bool endObject() override { return add("}"); }
    bool startArray() override { return add("["); }
    bool endArray() override { return add("]"); }

private:
    static std::string sized(std::string_view text) { return std::to_string(text.size()) + ":" + std::string(text); }
    bool add(const std::string& event) {
        text += event;
        text += ' ';
        return true;
    }
};

// What nlohmann's lexer makes of the text: its events, or none when it refuses it.
std::optional<std::string> asNlohmannReadsIt(std::string_view text) {
    EventLog log;
    if (readJsonEvents(text, log, JsonLexer::Nlohmann) != JsonRead::Read) return std::nullopt;
    return log.text;
}

std::optional<std::string> asReadJsonIntoReadsIt(std::string_view text) {
    const auto log = readJsonInto<EventLog>(text);
    if (!log) return std::nullopt;
    return log->text;
}

void expectReadAsNlohmannReadsIt(std::string_view text) {
    const auto expected = asNlohmannReadsIt(text);
    const auto read = asReadJsonIntoReadsIt(text);
    ASSERT_EQ(read.has_value(), expected.has_value())
        << (expected ? "refused what nlohmann reads" : "read what nlohmann refuses");
    if (expected) EXPECT_EQ(*read, *expected);
}

std::string asArrayString(std::string_view inside) {
    return "[\"" + std::string(inside) + "\"]";
}

TEST(JsonEventsTest, RefusesAndReadsEveryTextAsNlohmannDoes) {
    using namespace std::string_literals;
    std::vector<std::string> texts = {
        // The value and what surrounds it.
        "", " ", "{}", "[]", " \t\r\n{}\n ", "\f{}", "{} x", "{}{}", "{},", "[1,]", R"({"a":1,})", R"({"a"})", "nul",
        "true", "tru", "truex", "{\"a\":1}\0"s, "{\"a\":1}\0 x"s, "{\"a\":1}\0\xFF"s, "[\"\xC3\xA9\"]\0\xC0\xAF"s,
        "\0"s, " \0{}"s, "[1\0]"s, "\xEF\xBB\xBF{}", "\xEF\xBB{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF",
        R"({"a":{"b":[1,{"c":null}]},"a":true,"d":false})", "[", "{\"a\":", "[1 2]",
        // Control characters, escapes and surrogates, in strings and in keys.
        asArrayString("\x01"), asArrayString("\x1f"), asArrayString("\x7f"), asArrayString("\t"),
        asArrayString("a\0b"s), asArrayString(R"(\u0000)"), asArrayString(R"(\/\b\f\n\r\t\"\\)"),
        asArrayString(R"(\x)"), asArrayString(R"(\u12)"), asArrayString(R"(\u12G4)"),
        asArrayString(R"(\uD83D\uDE00)"), asArrayString(R"(\ud800)"), asArrayString(R"(\ud800x)"),
        asArrayString(R"(\ud800\u0041)"), asArrayString(R"(\ud800\ud800)"), asArrayString(R"(\udc00)"),
        asArrayString(R"(\uDFFF)"), asArrayString(R"(a\udc00b)"), asArrayString(R"(\ud7ff\ue000\uffff)"),
        R"({"\udc00":1})", R"({"\uD83D\uDE00":1})", "\"abc", "\"abc\\",
        // UTF-8: valid sequences, overlong ones, continuation bytes alone, beyond U+10FFFF, truncated ones,
        // an encoded surrogate, and each where a string ends or the text does.
        asArrayString("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), asArrayString("\xED\x9F\xBF"),
        asArrayString("\xEE\x80\x80"), asArrayString("\xF4\x8F\xBF\xBF"), asArrayString("\xC0\xAF"),
        asArrayString("\xC1\xBF"), asArrayString("\xE0\x80\xAF"), asArrayString("\xE0\x9F\xBF"),
        asArrayString("\xF0\x80\x80\xAF"), asArrayString("\xF0\x8F\xBF\xBF"), asArrayString("\x80"),
        asArrayString("\xBF"), asArrayString("a\x80z"), asArrayString("\xF5\x80\x80\x80"),
        asArrayString("\xF4\x90\x80\x80"), asArrayString("\xFE"), asArrayString("\xFF"), asArrayString("\xC3"),
        asArrayString("\xE2\x82"), asArrayString("\xF0\x9F\x98"), asArrayString("\xED\xA0\x80"),
        asArrayString("\xED\xB0\x80"), "[\"\xC3", "[\"\xF0\x9F\x98", "{\"\xC3\xA9\":\"\xE2\x82\"}", "\xC3\xA9",
        // Numbers: sizes, the edges of each width, and the doubles strtod reads exactly.
        "0", "-0", "1", "-1", "01", "-01", "00", "1.", ".5", "1.5", "-1.5", "-0.0", "1e5", "1E+5", "1e-5", "1e",
        "1e+", "+1", "-", "--1", "0x10", "NaN", "Infinity", "-Infinity", "4294967295", "4294967296", "-2147483648",
        "-2147483649", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "99999999999999999999", "123456789012345678901234567890",
        "-123456789012345678901234567890", "0.1", "0.30000000000000004", "9007199254740993", "1e23",
        "8.98846567431158e307", "2.2250738585072011e-308", "2.2250738585072012e-308", "4.9e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "-1e-400", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "1.0e309", "-1e309", "10e308", "0e400", "-0e400",
        "0.000e999", "0e-99999999999", "1e-99999999999", "1e99999999999", "0.1e309", "1" + std::string(308, '0'),
        "1" + std::string(309, '0'), "17976931348623157" + std::string(292, '0'),
        "17976931348623159" + std::string(292, '0'), "0." + std::string(400, '0') + "1e400",
        "1." + std::string(800, '7'), "0." + std::string(30, '0') + "123456789012345678901234567890e-10",
        "[1.5,-2,3,1e2]", R"({"size":12,"size":-0})",
    };
    // Nesting far deeper than a recursive reader's stack would take, closed and left open.
    texts.push_back(std::string(100'000, '[') + std::string(100'000, ']'));
    texts.push_back(std::string(100'000, '['));
    std::string objects;
    for (int i = 0; i < 50'000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(50'000, '}');
    texts.push_back(objects);

    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text.size() > 80 ? text.substr(0, 80) + "..." : text));
        expectReadAsNlohmannReadsIt(text);
    }
}

// Each byte of a text holding every kind of value, replaced by, or with, bytes that a lexer treats
// apart: every such text must read as nlohmann reads it. One text has whole numbers only, which
// RapidJSON reads to the end; in the other nlohmann reads what follows the first fraction.
TEST(JsonEventsTest, ATextWithOneByteChangedReadsAsNlohmannReadsIt) {
    const std::string samples[] = {
        "\xEF\xBB\xBF {\"cursor\":\"c\\u00e9\\ud83d\\ude00\",\"entries\":[{\"name\":"
        "\"\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80\",\"size\":18446744073709551615,\"n\":-9223372036854775808,"
        "\"z\":-0},[true,false,null,{}],\"\\\"\\\\\\/\\t\"],\"has_more\":true} ",
        R"({"a":[1.5e-3,0e10,-0.0,2],"b":"\u00e9x"})",
    };
    static constexpr char kBytes[] =
        "\0\t\n \"\\/-+.0159eEu{}[]:,tfnx\x7f\x80\xBF\xC0\xC3\xE2\xED\xEF\xF0\xF4\xF5\xFF";
    const std::string_view bytes(kBytes, sizeof kBytes - 1);
    std::mt19937 random(20'261'217);
    for (const std::string& sample : samples) {
        for (int i = 0; i < 3'000 && !testing::Test::HasFailure(); ++i) {
            std::string text = sample;
            const std::size_t at = random() % text.size();
            const char byte = bytes[random() % bytes.size()];
            switch (random() % 3) {
                case 0: text[at] = byte; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
                default: text.erase(at, 1); break;
            }
            SCOPED_TRACE(testing::PrintToString(text));
            expectReadAsNlohmannReadsIt(text);
        }
    }
}

}  // namespace
