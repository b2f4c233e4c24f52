#include <gtest/gtest.h>

#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/clouds/dropbox/DropboxWire.h"

namespace {

using namespace platform::clouds::dropbox;

TEST(DropboxWireTest, PathsTheScreensBuildAddressOneItem) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", ""}, {"", ""}, {"Name", "/Name"}, {"/Name/", "/Name"}, {"//Name", "/Name"},
        {"a//b/", "/a/b"}, {"/a b/Ünï.txt", "/a b/Ünï.txt"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(wire::normalizePath(given), expected) << given;
}

TEST(DropboxWireTest, ReadableSizeUsesOneDecimalPerUnit) {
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
    ASSERT_TRUE(plain && fraction);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*plain), 1714554002);
    EXPECT_EQ(*plain, *fraction);
    EXPECT_FALSE(wire::parseTimestamp("yesterday"));
}

TEST(DropboxWireTest, MetadataRecordsOfEveryShape) {
    const auto file = wire::metadataFrom(platform::foundation::parseJsonOrThrow(R"({".tag":"file","name":"Notes.txt","path_display":"/docs/notes.txt","rev":"0161b2c3d","size":5000000000,
            "server_modified":"2024-05-01T09:00:02Z"})"));
    EXPECT_FALSE(file.isDirectory());
    EXPECT_EQ(file.path(), "/docs/Notes.txt") << "the name carries the right case";
    EXPECT_EQ(file.filename(), "Notes.txt");
    EXPECT_EQ(file.totalBytes(), 5000000000LL);
    EXPECT_EQ(file.rev(), "0161b2c3d");
    EXPECT_TRUE(wire::metadataFrom(platform::foundation::parseJsonOrThrow(R"({"name":"New","path_display":"/New","id":"id:x"})"))
                    .isDirectory());
}

}  // namespace
