/*
 * Feeds the archive reader hand-made archives and checks what lands on the disk and how a failure
 * is worded. Generated text is wrapped into an entry, often with one chosen flaw, and extracted
 * beside a small sound file that must come out either way. A second test breaks the directory's
 * own bytes instead, where opening must already fail. Contents come in two sizes, so several flaws
 * are tried both on a small entry and on one large enough to be streamed.
 */
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HandMadeArchive.h"
#include "ZipTestFolder.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {
namespace {

using velt::testing::HandMadeArchive;
using Entry = HandMadeArchive::Entry;

// Text of a small vocabulary, as compressible as real text; the same for the same size.
std::string words(std::size_t size)
{
    static const char* const kWords[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ", "zeta, "};
    // Seeding with the size makes the text repeatable, and taking the engine's output directly
    // with % keeps it the same on every standard library, which a distribution would not promise.
    std::mt19937 random(static_cast<std::mt19937::result_type>(size));
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
    }
    text.resize(size);
    return text;
}

const std::string kSmall = words(20000);
// Above what one extraction thread inflates in one piece, so the entry is streamed. Made when a test
// asks for it: a test program's every start lists the cases, and five copies of it per case under the
// sanitizers took seconds.
const std::string& large()
{
    // 5 << 20 is 5 MiB. A local static is built on the first call and shared by later ones.
    static const std::string text = words(5 << 20);
    return text;
}

// Method 8 is deflate and 0 is stored, in the zip format's numbering.
Entry entry(std::string content, std::uint16_t method = 8)
{
    return Entry{"entry.bin", std::move(content), method};
}

// The entry is taken by value, so the change touches a copy of its own and the result can be
// returned straight from a case's lambda.
template <typename Change>
Entry changed(Entry base, Change change)
{
    change(base);
    return base;
}

struct ReadCase {
    const char* name;
    // A function rather than an Entry, so listing the cases builds no content; the test calls it
    // when it runs. A lambda converts to this pointer only if it captures nothing.
    Entry (*entry)();
    // Empty when the entry must come out whole; else the failure named for it ("left out: ..." for an
    // entry left out as it is, "failed entries: ..." for a damaged one).
    const char* failure = "";
    std::string prefix = {};
    bool zip64End = false;
};

class ArchiveEntryReadingTest : public velt::testing::ZipTestFolder, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ArchiveEntryReadingTest, ExtractsSoundEntriesAndNamesDamagedOnesWithoutLeavingThem)
{
    const ReadCase& test = GetParam();
    const Entry tested = test.entry();
    const auto archive = root() / "hand-made.zip";
    const auto out = root() / "out";
    writeFile(archive, HandMadeArchive::build({Entry{"fine.txt", "fine"}, tested}, test.prefix, test.zip64End));

    ZipArchiveReader reader;
    const auto opened = reader.open(archive);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // One thread, so which entries are streamed is fixed.
    const auto status = reader.extractTo(out, {}, 1);

    std::map<std::string, std::string> expected = {{"fine.txt", "fine"}};
    if (std::string(test.failure).empty()) {
        ASSERT_TRUE(status.ok()) << status.error().message;
        expected[tested.name] = tested.content;
    } else {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::FailedEntries));
        // Puts the entry's name after the first colon: "left out: encrypted, which is not
        // supported" is expected as "left out: entry.bin: encrypted, which is not supported". The
        // 2 skips the colon and its space.
        const std::string failure = test.failure;
        const auto colon = failure.find(": ");
        EXPECT_EQ(status.error().message, failure.substr(0, colon + 2) + tested.name + ": " + failure.substr(colon + 2));
    }
    // Compares the whole folder, so a damaged entry must leave no partial file behind either.
    EXPECT_EQ(tree(out), expected);
}

constexpr const char* kDamaged = "failed entries: entry data is damaged";
constexpr const char* kChecksum = "failed entries: entry data is damaged (checksum)";
constexpr const char* kCannotOpen = "failed entries: entry cannot be opened";

// Fields left off keep their defaults, so a case without a failure text must extract whole. The
// last lambda names each test after its case, which needs unique names without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Entries, ArchiveEntryReadingTest,
    ::testing::Values(
        ReadCase{"Stored", [] { return entry(kSmall, 0); }},
        ReadCase{"Deflated", [] { return entry(kSmall); }},
        ReadCase{"EmptyDeflated", [] { return entry(""); }},
        ReadCase{"StoredStreamed", [] { return entry(large(), 0); }},
        ReadCase{"DeflatedStreamed", [] { return entry(large()); }},
        ReadCase{"Zip64", [] { return changed(entry(kSmall), [](Entry& e) { e.zip64 = true; }); }, "", "", true},
        ReadCase{"Zip64Streamed", [] { return changed(entry(large(), 0), [](Entry& e) { e.zip64 = true; }); }, "", "", true},
        ReadCase{"AfterAPrefix", [] { return entry(kSmall); }, "", std::string(1000, 'x')},
        ReadCase{"WrongChecksum", [] { return changed(entry(kSmall), [](Entry& e) { e.crcFlip = 1; }); }, kChecksum},
        ReadCase{"WrongChecksumStreamed", [] { return changed(entry(large()), [](Entry& e) { e.crcFlip = 1; }); }, kChecksum},
        ReadCase{"StoredWrongChecksumStreamed", [] { return changed(entry(large(), 0), [](Entry& e) { e.crcFlip = 1; }); }, kChecksum},
        ReadCase{"LongerThanRecorded", [] { return changed(entry(kSmall), [](Entry& e) { e.sizeShift = -1; }); }, kDamaged},
        ReadCase{"ShorterThanRecorded", [] { return changed(entry(kSmall), [](Entry& e) { e.sizeShift = 1; }); }, kDamaged},
        ReadCase{"LongerThanRecordedStreamed", [] { return changed(entry(large()), [](Entry& e) { e.sizeShift = -1; }); }, kDamaged},
        ReadCase{"ShorterThanRecordedStreamed", [] { return changed(entry(large()), [](Entry& e) { e.sizeShift = 1; }); }, kDamaged},
        ReadCase{"StoredSizesDiffer", [] { return changed(entry(kSmall, 0), [](Entry& e) { e.sizeShift = 1; }); }, kDamaged},
        ReadCase{"CutStream", [] { return changed(entry(kSmall), [](Entry& e) { e.cutData = 10; }); }, kDamaged},
        ReadCase{"CutStreamStreamed", [] { return changed(entry(large()), [](Entry& e) { e.cutData = 1000; }); }, kDamaged},
        ReadCase{"UnknownMethod", [] { return entry(kSmall, 77); }, "left out: compressed with method 77, which is not supported"},
        ReadCase{"Bzip2", [] { return entry(kSmall, 12); }, "left out: compressed with bzip2, which is not supported"},
        ReadCase{"Deflate64", [] { return entry(kSmall, 9); }, "left out: compressed with Deflate64, which is not supported"},
        ReadCase{"Encrypted", [] { return changed(entry(kSmall), [](Entry& e) { e.flags = 1; }); },
            "left out: encrypted, which is not supported"},
        ReadCase{"HeaderNotWhereRecorded", [] { return changed(entry(kSmall), [](Entry& e) { e.headerShift = 7; }); }, kCannotOpen},
        ReadCase{"HeaderNotWhereRecordedStreamed", [] { return changed(entry(large()), [](Entry& e) { e.headerShift = 7; }); }, kCannotOpen}),
    [](const auto& info) { return std::string(info.param.name); });

struct DirectoryCase {
    const char* name;
    // Damages the bytes of a sound two-entry archive.
    void (*damage)(std::string& bytes);
};

class DamagedDirectoryTest : public velt::testing::ZipTestFolder, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DamagedDirectoryTest, OpeningSaysTheArchiveIsUnreadable)
{
    std::string bytes = HandMadeArchive::build({Entry{"a.txt", kSmall}, Entry{"b.txt", "b"}});
    GetParam().damage(bytes);
    writeFile(root() / "damaged.zip", bytes);

    ZipArchiveReader reader;
    const auto opened = reader.open(root() / "damaged.zip");

    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, static_cast<int>(ZipErrorCode::CannotOpenArchive));
    // A failed open must leave the reader closed, not half set up.
    EXPECT_FALSE(reader.isOpen());
}

// The end record's fixed size when no archive comment follows it, so the file's size less kEndSize
// is where that record starts.
constexpr std::size_t kEndSize = 22;

// In the end record, the fields at bytes 8 and 10 hold the entry counts, here 3 for 2 entries, and
// byte 19 is the top byte of the directory's offset, so 0x40 there moves it by 1 GiB. In a
// directory record, byte 29 is the high byte of the name length: 5 for b.txt becomes 0x4005, or
// 16389. rfind finds the last directory record, the one of b.txt.
INSTANTIATE_TEST_SUITE_P(Directories, DamagedDirectoryTest,
    ::testing::Values(
        DirectoryCase{"CutShort", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
        DirectoryCase{"MoreEntriesThanItHolds", [](std::string& bytes) { bytes[bytes.size() - kEndSize + 10] = 3, bytes[bytes.size() - kEndSize + 8] = 3; }},
        DirectoryCase{"EntryRecordOverwritten", [](std::string& bytes) { bytes[bytes.rfind("PK\x01\x02")] = 'X'; }},
        DirectoryCase{"DirectoryBeyondTheFile", [](std::string& bytes) { bytes[bytes.size() - kEndSize + 19] = 0x40; }},
        DirectoryCase{"NameRunsPastTheDirectory", [](std::string& bytes) { bytes[bytes.rfind("PK\x01\x02") + 29] = 0x40; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::zip
