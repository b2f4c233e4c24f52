#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include "HandMadeArchive.h"
#include "ZipTestFolder.h"
#include "platform/zip/LittleEndian.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {
namespace {

using ::testing::HasSubstr;
using velt::testing::HandMadeArchive;
using Entry = HandMadeArchive::Entry;

constexpr std::uint16_t kUtf8Flag = 1 << 11;

std::string unicodePathField(const std::string& storedName, const std::string& utf8Name, std::uint32_t checksumFlip = 0)
{
    std::string field;
    append16(field, 0x7075);
    append16(field, static_cast<std::uint16_t>(5 + utf8Name.size()));
    field += '\x01';
    append32(field, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(storedName.data()),
                        static_cast<uInt>(storedName.size())))
            ^ checksumFlip);
    return field + utf8Name;
}

std::string timestampField(std::uint32_t modified)
{
    std::string field;
    append16(field, 0x5455);
    append16(field, 5);
    field += '\x01';
    append32(field, modified);
    return field;
}

struct StoredNameCase {
    const char* name;
    Entry entry;
    // The path below the extraction folder the entry's content lands at.
    const char* landsAt;
};

class ArchiveNameTest : public velt::testing::ZipTestFolder, public ::testing::WithParamInterface<StoredNameCase> {};

TEST_P(ArchiveNameTest, NamesAreReadAsTheirHostAndFlagsSay)
{
    writeFile(root() / "names.zip", HandMadeArchive::build({GetParam().entry}));
    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(root() / "names.zip").ok());
    const auto status = reader.extractTo(root() / "out");
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(readFile(root() / "out" / GetParam().landsAt), GetParam().entry.content);
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveNameTest,
    ::testing::Values(
        StoredNameCase{"Cp437FromDos", Entry{"\x81" "ber-\x9b.txt", "cp437", 8, false, 0, 0, 0, 0, -1, 0, {}, 0}, "über-¢.txt"},
        StoredNameCase{"Utf8UnflaggedFromDosIsStillCp437", Entry{"\xc3\xa9.txt", "dos", 8, false, 0, 0, 0, 0, -1, 0, {}, 0}, "├⌐.txt"},
        StoredNameCase{"Utf8UnflaggedFromUnix", Entry{"世界.txt", "unix utf8"}, "世界.txt"},
        StoredNameCase{"Utf8Flagged", Entry{"über.txt", "utf8", 8, false, 0, 0, 0, 0, -1, kUtf8Flag}, "über.txt"},
        StoredNameCase{"UnicodePathWins", Entry{"plain.txt", "unicode", 8, false, 0, 0, 0, 0, -1, 0, unicodePathField("plain.txt", "ünï.txt")},
            "ünï.txt"},
        StoredNameCase{"UnicodePathOfAnotherName", Entry{"plain.txt", "stale", 8, false, 0, 0, 0, 0, -1, 0,
            unicodePathField("plain.txt", "ünï.txt", 1)}, "plain.txt"},
        StoredNameCase{"BackslashFromUnix", Entry{"back\\slash.txt", "one file"}, "back\\slash.txt"},
        StoredNameCase{"BackslashFromDos", Entry{"back\\slash.txt", "nested", 8, false, 0, 0, 0, 0, -1, 0, {}, 0}, "back/slash.txt"},
        // Other hosts write their own names' bytes, and Info-ZIP's unzip keeps them: a name in Latin-1
        // or Shift-JIS comes out under the bytes it had.
        StoredNameCase{"Latin1FromUnix", Entry{"caf\xe9.txt", "latin-1"}, "caf\xe9.txt"},
        StoredNameCase{"ShiftJisTrailByteFromUnix", Entry{"\x83\x5c.txt", "sjis"}, "\x83\x5c.txt"},
        // A name that separates its folders with "/" keeps its "\\" as part of a name, as Info-ZIP's unzip
        // does: there it is the second byte of a Shift-JIS letter (0x95 0x5C), read here in code page 437.
        StoredNameCase{"ShiftJisTrailByteFromDosBesideSlashes", Entry{"\x83t\x83H\x83\x8b\x83_/\x95\x5c.txt", "sjis", 8, false, 0, 0,
            0, 0, -1, 0, {}, 0}, "âtâHâïâ_/ò\\.txt"},
        StoredNameCase{"ShiftJisTrailByteFromNtfsBesideSlashes", Entry{"a/\x95\x5c.txt", "sjis", 8, false, 0, 0,
            0, 0, -1, 0, {}, 11}, "a/ò\\.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

class ArchiveDirectoryTest : public velt::testing::ZipTestFolder {
protected:
    foundation::Status extract(const std::string& bytes)
    {
        writeFile(root() / "test.zip", bytes);
        ZipArchiveReader reader;
        if (auto opened = reader.open(root() / "test.zip"); !opened) {
            return opened;
        }
        if (auto checked = reader.checkEntries(out()); !checked) {
            return checked;
        }
        return reader.extractTo(out());
    }
    std::filesystem::path out() const { return root() / "out"; }
};

// The timestamp's 32 bits are read unsigned, as 7-Zip, bsdtar and Go read them, whatever the DOS time
// beside them says: a time after January 2038 beside a DOS date of 2020 is 2040, never 1903; one a
// writer put there negative, for 1960, is what those readers make of it too.
TEST_F(ArchiveDirectoryTest, TheExtendedTimestampGivesTheTimeInUtcAsTheOtherReadersReadIt)
{
    struct TimeCase {
        const char* name;
        std::uint32_t stored;
        std::uint32_t dosTime;
        std::time_t expected;
    };
    const TimeCase cases[] = {
        {"2023.txt", 1700000000, 0x50210000, 1700000000},
        {"2040.txt", 2222164801U, 0x78c16000, 2222164801},  // DOS time 2040-06-01 12:00
        {"2040 beside 2020.txt", 2222164801U, 0x50210000, 2222164801},  // DOS time 2020-01-01 00:00
        {"1960.txt", static_cast<std::uint32_t>(-302356799), 0x00210000, 3992610497},  // DOS time 1980-01-01
    };
    std::vector<Entry> entries;
    for (const TimeCase& time : cases) {
        Entry entry{time.name, "dated", 8, false, 0, 0, 0, 0, -1, 0, timestampField(time.stored)};
        entry.dosTime = time.dosTime;
        entries.push_back(entry);
    }
    const auto status = extract(HandMadeArchive::build(entries));
    ASSERT_TRUE(status.ok()) << status.error().message;
    for (const TimeCase& time : cases) {
        EXPECT_EQ(modified(out() / time.name), time.expected) << time.name;
    }
}

// The directory is read to its recorded end: an end record that counts fewer (or more) entries
// than it holds is damage, and nothing is extracted.
TEST_F(ArchiveDirectoryTest, AnEndRecordThatCountsOtherThanTheDirectoryHoldsIsDamage)
{
    for (const std::uint16_t counted : {1, 3}) {
        std::string bytes = HandMadeArchive::build({Entry{"a.txt", "a"}, Entry{"b.txt", "b"}});
        const std::size_t end = bytes.rfind("PK\x05\x06");
        bytes[end + 8] = static_cast<char>(counted);
        bytes[end + 10] = static_cast<char>(counted);

        const auto status = extract(bytes);

        ASSERT_FALSE(status.ok()) << counted;
        EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::CannotOpenArchive));
        EXPECT_THAT(status.error().message, HasSubstr("holds 2 entries where its end record counts " + std::to_string(counted)));
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
}

// Entries that share their bytes inflate a small archive to any size: refused before anything is written.
TEST_F(ArchiveDirectoryTest, EntriesWhoseDataOverlapsAreRefused)
{
    Entry shared{"second.txt", std::string(100000, 'x')};
    shared.headerOf = 0;
    const auto status = extract(HandMadeArchive::build({Entry{"first.txt", std::string(100000, 'x')}, shared, Entry{"third.txt", "x"}}));

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::RefusedEntries));
    EXPECT_THAT(status.error().message, HasSubstr("second.txt (data overlaps another entry's"));
    EXPECT_FALSE(std::filesystem::exists(out() / "first.txt"));
}

// 200 letters of code page 437 are 400 bytes in UTF-8, more than a name on the disk may have: the file is
// unzipped under its name cut to fit (a letter never split, the extension kept), and the change is named.
TEST_F(ArchiveDirectoryTest, ANameTooLongOnceInUtf8IsShortenedAndTheChangeNamed)
{
    Entry entry{"folder/" + std::string(200, '\x82') + ".txt", "long name", 8, false, 0, 0, 0, 0, -1, 0, {}, 0};
    const auto status = extract(HandMadeArchive::build({entry, Entry{"short.txt", "short"}}));

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::FailedEntries));
    std::string shortened;
    for (int letters = 0; letters < 125; ++letters) {
        shortened += "é";
    }
    shortened += ".txt";
    EXPECT_THAT(status.error().message, HasSubstr("unzipped as folder/" + shortened + ", its name being longer than the disk allows"));
    EXPECT_EQ(tree(out()), (std::map<std::string, std::string>{{"folder", ""}, {"folder/" + shortened, "long name"}, {"short.txt", "short"}}));
}

TEST_F(ArchiveDirectoryTest, SizesTheDiskCanNotHoldAreToldBeforeAnythingIsWrittenOrMade)
{
    Entry huge{"huge.bin", "small in truth"};
    huge.zip64 = true;
    huge.sizeShift = std::int64_t{1} << 60;
    const auto status = extract(HandMadeArchive::build({Entry{"first.txt", "first"}, huge}));

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::NoRoom));
    EXPECT_THAT(status.error().message, HasSubstr("free"));
    EXPECT_FALSE(std::filesystem::exists(out())) << "the folder to unzip into is not made for a refused unzip";
}

}  // namespace
}  // namespace platform::zip
