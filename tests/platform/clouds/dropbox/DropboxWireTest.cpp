/*
 * Checks the Dropbox wire helpers against fixed texts: paths, size wording, the argument header,
 * timestamps, metadata records and listing pages. Two of the readers are also held against a
 * slower reference. Timestamps are compared with scannedTimestamp below, and listing entries with
 * what wire::fieldsOf makes of the parsed document. A change to either fast reader therefore has
 * to keep its reference's results on odd input too. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/clouds/dropbox/DropboxListingPage.h"
#include "platform/clouds/dropbox/DropboxWire.h"

namespace {

using namespace platform::clouds::dropbox;

TEST(DropboxWireTest, PathsTheScreensBuildAddressOneItem) {
    // The root is the empty string, not "/". Other paths begin with one slash, carry none at the
    // end, and runs of slashes shrink to one, so "a//b/" becomes "/a/b". Spaces and non-ASCII
    // letters pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/", ""}, {"", ""}, {"Name", "/Name"}, {"/Name/", "/Name"}, {"//Name", "/Name"},
        {"a//b/", "/a/b"}, {"/a b/Ünï.txt", "/a b/Ünï.txt"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(wire::normalizePath(given), expected) << given;
}

TEST(DropboxWireTest, ReadableSizeUsesOneDecimalPerUnit) {
    // Units step by 1024. Below the first step the count is whole and has no decimal: 1023 stays
    // "1023 bytes", while 1536 / 1024 gives "1.5 KB". The last case is 5 + 300/1024 = 5.29 units,
    // rounded to "5.3 GB".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"}, {1023, "1023 bytes"}, {1536, "1.5 KB"}, {20 * 1024 * 1024, "20.0 MB"},
        {5LL * 1024 * 1024 * 1024 + 300LL * 1024 * 1024, "5.3 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        DBMetadata m;
        m.setTotalBytes(bytes);
        EXPECT_EQ(m.humanReadableSize(), text) << bytes;
    }
}

TEST(DropboxWireTest, ArgumentHeaderEscapesEverythingPastAscii) {
    EXPECT_EQ(wire::headerSafe({{"path", "/Ünï\x7f😀"}}), R"({"path":"/\u00dcn\u00ef\u007f\ud83d\ude00"})");
}

TEST(DropboxWireTest, TimestampsWithAndWithoutFraction) {
    const auto plain = wire::parseTimestamp("2024-05-01T09:00:02Z");
    const auto fraction = wire::parseTimestamp("2024-05-01T09:00:02.250Z");
    // Both values are dereferenced below, so the test has to stop here if either failed to parse.
    ASSERT_TRUE(plain && fraction);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*plain), 1714554002);
    // The fraction is read and dropped, not rounded or kept: .250 gives the same instant as the
    // plain form.
    EXPECT_EQ(*plain, *fraction);
    EXPECT_FALSE(wire::parseTimestamp("yesterday"));
}

// The reading of timestamps as it was before the service's own form got a reader of its own: every text,
// of that form or not, must still give what this gave, where the clock holds the year.
std::optional<platform::foundation::WallTime> scannedTimestamp(const std::string& text) {
    std::tm tm{};
    int fractionStart = 0;
    // The widths are upper limits, so "2024-5-01", a leading space or a sign inside a field are
    // accepted. %n is not counted in the result, hence six and not seven, and it is stored only
    // once the seconds were read. Scanning also stops at an embedded NUL because it works on
    // c_str().
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &fractionStart) != 6)
        return std::nullopt;
    std::size_t rest = static_cast<std::size_t>(fractionStart);
    // A dot needs no digits after it, so "02.Z" passes.
    if (rest < text.size() && text[rest] == '.') {
        ++rest;
        while (rest < text.size() && std::isdigit(static_cast<unsigned char>(text[rest]))) ++rest;
    }
    // Just the one character at this position is checked. "02Zand more" is accepted, while "023Z"
    // is refused because %2d took "02" and left the 3 here.
    if (rest >= text.size() || text[rest] != 'Z') return std::nullopt;
    // std::tm counts years from 1900 and months from zero. timegm then carries fields that are out
    // of range instead of refusing them: 2023-02-31T24:00:60 becomes 2023-03-04T00:01:00.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t seconds = timegm(&tm);
    // A clock that counts nanoseconds in 64 bits holds about 9,223,372,036 seconds either side of
    // 1970. The check has to come before from_time_t, whose multiplication would overflow beyond
    // that. It admits 1678 and 2261, and refuses 1677-01-01 and 2263.
    if (seconds < -9'223'372'036 || seconds > 9'223'372'036) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

TEST(DropboxWireTest, TimestampsReadAsTheScanReadThem) {
    // The two strings built with a length of 21 hold a NUL that a plain literal would be cut at.
    // The first has it after the Z, where the scan no longer looks, and the second in the middle
    // of the date, where the scan ends early and refuses.
    const std::string texts[] = {
        "2024-05-01T09:00:02Z", "2024-05-01T09:00:02.250Z", "2024-05-01T09:00:02.Z", "2024-05-01T09:00:02",
        "2024-05-01T09:00:02z", "2024-05-01T09:00:02Zand more", "2024-05-01T09:00:023Z", "2024-05-01T09:00:02.5",
        "2024-13-01T09:00:02Z", "2024-02-29T23:59:59Z", "2023-02-29T00:00:00Z", "2023-02-31T24:00:60Z",
        "1678-01-01T00:00:00Z", "2261-12-31T23:59:59Z", "1969-12-31T23:59:59Z",
        " 2024-05-01T09:00:02Z", "+024-05-01T09:00:02Z", "-024-05-01T09:00:02Z", "2024-5-01T09:00:02Z",
        "24-05-01T09:00:02Z", "2024-05-01T9:00:02Z", "2024-05-01T09:00: 2Z", "2024-05-01T09:00:-2Z",
        "2024-05-01 09:00:02Z", "2024-05-01t09:00:02Z", "2024/05/01T09:00:02Z", "20240501T090002Z",
        std::string("2024-05-01T09:00:02Z\0", 21), std::string("2024-05\0-01T09:00:02Z", 21),
        "２０２４-05-01T09:00:02Z", "", "Z", "yesterday",
    };
    for (const auto& text : texts) EXPECT_EQ(wire::parseTimestamp(text), scannedTimestamp(text)) << text;
}

TEST(DropboxWireTest, TimestampsBeyondWhatTheClockHoldsAreRefused) {
    // These have the right form or scan as numbers, "+999" being the year 999, so they must fail
    // on range alone.
    for (const char* text : {"0000-01-01T00:00:00Z", "1677-01-01T00:00:00Z", "2263-01-01T00:00:00Z", "9999-12-31T23:59:59Z",
                             "+999-01-01T00:00:00Z"})
        EXPECT_FALSE(wire::parseTimestamp(text)) << text;
}

TEST(DropboxWireTest, MetadataRecordsOfEveryShape) {
    const auto file = wire::metadataFrom(platform::foundation::parseJsonOrThrow(R"({".tag":"file","name":"Notes.txt","path_display":"/docs/notes.txt","rev":"0161b2c3d","size":5000000000,
            "server_modified":"2024-05-01T09:00:02Z"})"));
    EXPECT_FALSE(file.isDirectory());
    // The folder comes from path_display and the last part from name, so "/docs/notes.txt" with
    // the name "Notes.txt" gives "/docs/Notes.txt".
    EXPECT_EQ(file.path(), "/docs/Notes.txt") << "the name carries the right case";
    EXPECT_EQ(file.filename(), "Notes.txt");
    EXPECT_EQ(file.totalBytes(), 5000000000LL);
    EXPECT_EQ(file.rev(), "0161b2c3d");
    // A record without ".tag", size or rev reads as a folder.
    EXPECT_TRUE(wire::metadataFrom(platform::foundation::parseJsonOrThrow(R"({"name":"New","path_display":"/New","id":"id:x"})"))
                    .isDirectory());
}

// A page is read from its text without a document; each entry must read as the document gives it.
TEST(DropboxWireTest, AListingPageReadsEachEntryAsItsDocumentWould) {
    // The entries cover repeated keys, values of the wrong type, sizes on both sides of the signed
    // 64-bit limit (9223372036854775807 and one more), numbers written with a fraction or
    // exponent, and inner objects whose members share names with the record's own. Near the end
    // come elements that are not objects at all, which still have to yield one entry each.
    const char* entries[] = {
        R"({".tag":"file","name":"a.txt","path_display":"/D/a.txt","path_lower":"/d/a.txt","id":"id:1","rev":"0123456789a",
            "size":12,"content_hash":"h","server_modified":"2024-05-01T09:00:02Z","client_modified":"x"})",
        R"({"name":"a","name":5})",
        R"({"name":5,"name":"b","size":3,"size":-1})",
        R"({"size":1.5,"rev":null,".tag":7})",
        R"({"size":9223372036854775808})",
        R"({"size":9223372036854775807,"size":"3"})",
        R"({"sharing_info":{"name":"inner","rev":"r","size":4},"property_groups":[{"name":"x"}],"name":"outer"})",
        R"({"path_display":{"a":1},"path_lower":["/x"],"id":true,"content_hash":null})",
        R"({"size":0,"name":"\u00e9\ud83d\ude00\u0000\"\/"})", R"({"size":-0})", R"({"size":1.0})", R"({"size":1e3})",
        R"({"size":18446744073709551615})", R"({"size":18446744073709551616})", R"({"size":-9223372036854775808})",
        "{\"name\":\"\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80\",\"size\":2,\"rev\":\"a\",\"size\":1.5e1}",
        R"(["name","a"])", R"("text")", R"(5)", R"(null)", R"({})",
    };
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        const std::string body = std::string(R"({"cursor":"c","entries":[)") + entry + R"(],"has_more":true})";
        const auto page = wire::ListingPage::read(body);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->entries.size(), 1u);
        const wire::RecordFields read = page->entries[0];
        // The reference parses the bare entry, while the page reader meets it between other
        // members of a page.
        const wire::RecordFields expected = wire::fieldsOf(platform::foundation::parseJsonOrThrow(entry));
        EXPECT_EQ(read.isRecord, expected.isRecord);
        EXPECT_EQ(std::tie(read.tag, read.name, read.pathDisplay, read.pathLower, read.id, read.rev, read.contentHash,
                           read.serverModified),
                  std::tie(expected.tag, expected.name, expected.pathDisplay, expected.pathLower, expected.id, expected.rev,
                           expected.contentHash, expected.serverModified));
        // The given flags and the size are compared as well as the texts, so an absent member
        // cannot pass for an empty one.
        EXPECT_EQ(std::tie(read.nameGiven, read.revGiven, read.size, read.bytes),
                  std::tie(expected.nameGiven, expected.revGiven, expected.size, expected.bytes));
    }
}

TEST(DropboxWireTest, AListingPageTakesItsOwnMembersAsItsDocumentWould) {
    using namespace std::string_literals;
    // For an unreadable body the last three fields are placeholders, since the loop moves on
    // before comparing them.
    struct Case {
        std::string body;
        bool readable;
        std::size_t entries;
        const char* cursor;
        bool hasMore;
    };
    // The last of repeated keys wins, even with a value of the wrong type: has_more true and then
    // 1 reads as false. Without an entries array at the top level the page is refused, whereas a
    // bad cursor just reads as empty. Lone surrogates, malformed UTF-8 and raw control characters
    // refuse the page, and so does 1e400, though 0e400 is simply zero. The s suffix keeps the
    // bytes after the NUL, and the final body nests 50,000 arrays, which must not exhaust the
    // stack.
    const Case cases[] = {
        {R"({"entries":[{},{}],"cursor":"c","has_more":true})", true, 2, "c", true},
        {R"({"entries":[{}],"entries":[],"cursor":"a","cursor":"b"})", true, 0, "b", false},
        {R"({"entries":[],"cursor":5,"has_more":"true"})", true, 0, "", false},
        {R"({"has_more":true,"has_more":1,"entries":[]})", true, 0, "", false},
        {R"({"nested":{"entries":[{}],"cursor":"x","has_more":true},"entries":[]})", true, 0, "", false},
        {R"({"entries":[],"entries":{}})", false, 0, "", false},
        {R"({"entries":{}})", false, 0, "", false},
        {R"({"cursor":"c"})", false, 0, "", false},
        {R"([{"entries":[]}])", false, 0, "", false},
        {R"({"entries":[]} trailing)", false, 0, "", false},
        {R"({"entries":[)", false, 0, "", false},
        {"", false, 0, "", false},
        {"\xEF\xBB\xBF{\"entries\":[{}],\"cursor\":\"c\"}", true, 1, "c", false},
        {"{\"entries\":[],\"cursor\":\"c\"}\0 trailing"s, true, 0, "c", false},
        {R"({"entries":[{"name":"\udc00"}]})", false, 0, "", false},
        {R"({"entries":[],"cursor":"\ud800"})", false, 0, "", false},
        {R"({"entries":[],"cursor":"\ud800\u0041"})", false, 0, "", false},
        {R"({"entries":[{"name":"\ud83d\ude00"}],"cursor":"\uD83D\uDE00"})", true, 1, "\xF0\x9F\x98\x80", false},
        {"{\"entries\":[{\"name\":\"\xC0\xAF\"}]}", false, 0, "", false},
        {"{\"entries\":[{\"name\":\"\xE0\x80\xAF\"}]}", false, 0, "", false},
        {"{\"entries\":[{\"name\":\"\x80\"}]}", false, 0, "", false},
        {"{\"entries\":[{\"name\":\"\xF5\x80\x80\x80\"}]}", false, 0, "", false},
        {"{\"entries\":[{\"name\":\"\xED\xA0\x80\"}]}", false, 0, "", false},
        {"{\"entries\":[],\"cursor\":\"\xE2\x82\"}", false, 0, "", false},
        {"{\"entries\":[{\"name\":\"a\tb\"}]}", false, 0, "", false},
        {"{\"entries\":[{\"size\":1e400}]}", false, 0, "", false},
        {"{\"entries\":[{\"size\":0e400}],\"has_more\":true}", true, 1, "", true},
        {R"({"entries":[{"x":)" + std::string(50'000, '[') + std::string(50'000, ']') + R"(}],"cursor":"c"})", true, 1, "c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto page = wire::ListingPage::read(c.body);
        ASSERT_EQ(page.has_value(), c.readable);
        if (!page) continue;
        EXPECT_EQ(page->entries.size(), c.entries);
        EXPECT_EQ(page->cursor, c.cursor);
        EXPECT_EQ(page->hasMore, c.hasMore);
    }
}

}  // namespace
