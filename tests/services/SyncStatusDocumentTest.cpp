#include "services/SyncStatusDocument.h"

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"

namespace {

using nlohmann::json;
using platform::foundation::parseJson;
using platform::foundation::WallTime;

WallTime nanoseconds(std::int64_t count) {
    return WallTime(std::chrono::nanoseconds(count));
}

// Each number stands in every place the status keeps one: its values read as the document's numbers
// convert (whole ones to either width, the others cut to a whole one), and a folder date or a device id
// that is not a whole number is skipped.
TEST(SyncStatusDocumentTest, NumbersReadAsTheDocumentConvertsThem) {
    const char* numbers[] = {
        "0", "-0", "7", "-7", "1797242400123456789", "9223372036854775807", "9223372036854775808",
        "-9223372036854775808", "18446744073709551615", "1.5", "-0.0", "1e3", "1E-3", "123456789.987654321",
        "1797242400123456789.0", "4.9e-324", "0e400",
    };
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        std::string text = R"({"format":1,"generation":N,"folders":{"/f":N},"deviceIds":{"/d":N},)"
                           R"("files":{"/a":{"date":N,"rev":"r","size":N,"modified":N,"changed":N}},)"
                           R"("devices":{"/e":{"inode":N,"born":N,"name":"E"}},)"
                           R"("pairs":{"/p":{"dropboxId":"i","device":N,"inode":N,"born":N}}})";
        for (std::size_t at; (at = text.find('N')) != std::string::npos;) text.replace(at, 1, number);
        const json value = parseJson(number);
        ASSERT_FALSE(value.is_discarded());
        const auto whole = value.get<std::int64_t>();
        const auto size = value.get<std::uint64_t>();

        const auto document = SyncStatusDocument::read(text);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->generation, whole);
        EXPECT_EQ(document->folders.contains("/f"), value.is_number_integer());
        if (value.is_number_integer()) {
            EXPECT_EQ(document->folders.at("/f"), nanoseconds(whole));
            EXPECT_EQ(document->devices.at("/d"), DeviceIdentity{size});
        }
        const SyncRecord& file = document->files.at("/a");
        EXPECT_EQ(file.date, nanoseconds(whole));
        EXPECT_EQ(file.device.size, size);
        EXPECT_EQ(file.device.modified, nanoseconds(whole));
        EXPECT_EQ(file.device.changed, nanoseconds(whole));
        EXPECT_EQ(document->pairs.at("/p"), (SyncPairIdentity{"i", size, size, whole}));
        EXPECT_EQ(document->devices.at("/e"), (DeviceIdentity{size, whole, "E"}));
    }
}

// A damaged or hand-edited status may hold a number no width can take: it reads as 0 in each width it
// does not fit, never as whatever an undefined conversion would give.
TEST(SyncStatusDocumentTest, ANumberBeyondAWidthReadsAsZeroInIt) {
    const struct {
        const char* number;
        std::int64_t whole;
        std::uint64_t size;
    } cases[] = {
        {"1e300", 0, 0},
        {"-1e300", 0, 0},
        {"-1.5", -1, 0},
        {"18446744073709551616.5", 0, 0},
        {"9223372036854775808.5", 0, 9223372036854775808u},
        {"-9223372036854775808.0", INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::string text = R"({"generation":N,"files":{"/a":{"date":N,"rev":"r","size":N}},"pairs":{"/p":{"inode":N,"born":N}}})";
        for (std::size_t at; (at = text.find('N')) != std::string::npos;) text.replace(at, 1, c.number);
        const auto document = SyncStatusDocument::read(text);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->generation, c.whole);
        EXPECT_EQ(document->files.at("/a").date, nanoseconds(c.whole));
        EXPECT_EQ(document->files.at("/a").device.size, c.size);
        EXPECT_EQ(document->pairs.at("/p").inode, c.size);
        EXPECT_EQ(document->pairs.at("/p").bornNanoseconds, c.whole);
    }
}

// A text nlohmann refuses reads as nothing, one it reads as an object reads.
TEST(SyncStatusDocumentTest, ATextIsReadableWhereItsDocumentIs) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "", "   ", "[]", "5", R"({"format":1})", R"({"format":1} {})", R"({"format":1},)",
        "\xEF\xBB\xBF{\"format\":1}", "{\"format\":1}\0 ignored"s, R"({"files":{"/\udc00":{"date":1}}})",
        R"({"files":{"/\ud800":{"date":1}}})", R"({"files":{"/\ud83d\ude00":{"date":1}}})",
        "{\"files\":{\"/\xC0\xAF\":{\"date\":1}}}", "{\"files\":{\"/\x80\":{\"date\":1}}}",
        "{\"files\":{\"/\xF5\x80\x80\x80\":{\"date\":1}}}", "{\"files\":{\"/a\xE2\x82\":{\"date\":1}}}",
        "{\"files\":{\"/a\":{\"rev\":\"\x01\"}}}", R"({"files":{"/a":{"rev":"\u0000"}}})", R"({"generation":01})",
        R"({"generation":1.})", R"({"generation":-})", R"({"generation":1e400})",
        R"({"generation":18446744073709551616e-10})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const json document = parseJson(text);
        EXPECT_EQ(SyncStatusDocument::read(text).has_value(), !document.is_discarded() && document.is_object());
    }
}

}  // namespace
