#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HandMadeArchive.h"
#include "ZipTestFolder.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {
namespace {

using ::testing::HasSubstr;

class ZipArchiveReaderTest : public velt::testing::ZipTestFolder {
protected:
    // The archive and the extraction folder sit in `sandbox`, beside a file standing for
    // everything outside; a safe extraction changes nothing there but `out`.
    void SetUp() override
    {
        ZipTestFolder::SetUp();
        std::filesystem::create_directories(sandbox() / "outside");
        writeFile(sandbox() / "outside" / "precious.txt", "untouched");
    }

    std::filesystem::path sandbox() const { return root() / "sandbox"; }
    std::filesystem::path out() const { return sandbox() / "inner" / "out"; }
    std::filesystem::path archive() const { return root() / "test.zip"; }

    std::map<std::string, std::string> outsideOfOut() const
    {
        auto all = tree(sandbox());
        std::erase_if(all, [](const auto& item) { return item.first.starts_with("inner/out/"); });
        return all;
    }

    foundation::Status extract(const std::vector<CraftedEntry>& entries)
    {
        craftArchive(archive(), entries);
        ZipArchiveReader reader;
        if (auto opened = reader.open(archive()); !opened) {
            return opened;
        }
        return reader.extractTo(out());
    }
};

struct HostileCase {
    const char* name;
    std::vector<velt::testing::ZipTestFolder::CraftedEntry> entries;
    const char* refusedName;
};

class HostileArchiveTest : public ZipArchiveReaderTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchiveTest, RefusesTheEntryWritesNothingOutsideAndKeepsTheRest)
{
    const auto before = outsideOfOut();
    auto entries = GetParam().entries;
    entries.push_back({"fine.txt", "fine"});

    const auto status = extract(entries);

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::RefusedEntries));
    EXPECT_THAT(status.error().message, HasSubstr(GetParam().refusedName));
    auto after = outsideOfOut();
    after.erase("inner");
    after.erase("inner/out");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::filesystem::exists("/etc/x-velt"));
    EXPECT_EQ(readFile(out() / "fine.txt"), "fine");
    EXPECT_TRUE(std::filesystem::exists(archive()));
    for (const auto& [name, content] : tree(out())) {
        EXPECT_FALSE(content.starts_with("-> ")) << name << " is a link";
    }
}

constexpr std::uint32_t kLink = 0120777;
constexpr int kMsDos = 0;

INSTANTIATE_TEST_SUITE_P(Names, HostileArchiveTest,
    ::testing::Values(
        HostileCase{"ParentPrefix", {{"../../x", "escaped"}}, "../../x"},
        HostileCase{"Absolute", {{"/etc/x-velt", "escaped"}}, "/etc/x-velt"},
        HostileCase{"ParentInTheMiddle", {{"a/../../../x", "escaped"}}, "a/../../../x"},
        HostileCase{"DrivePrefix", {{"C:\\x", "escaped"}}, "C:\\x"},
        HostileCase{"BackslashParent", {{"..\\..\\x", "escaped", 0100644, 2020, kMsDos}}, "..\\..\\x"},
        HostileCase{"BackslashAbsolute", {{"\\outside\\x", "escaped", 0100644, 2020, kMsDos}}, "\\outside\\x"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link is never made, and never written through; the rest comes out, and the link is named.
TEST_F(ZipArchiveReaderTest, SymbolicLinkEntriesAreLeftOutAndNamedWhileTheRestIsExtracted)
{
    const auto before = outsideOfOut();
    const auto status = extract({{"link", "../../outside", kLink}, {"link/precious.txt", "inside"}, {"fine.txt", "fine"}});

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::FailedEntries));
    EXPECT_THAT(status.error().message, HasSubstr("link: a symbolic link, which is not made"));
    EXPECT_EQ(tree(out()), (std::map<std::string, std::string>{{"fine.txt", "fine"}, {"link", ""}, {"link/precious.txt", "inside"}}));
    auto after = outsideOfOut();
    after.erase("inner");
    after.erase("inner/out");
    EXPECT_EQ(after, before);
}

// What Unix zip tools store of a pipe, a device or a socket (as `seq 20000 | zip s.zip -` does, its one
// entry marked a pipe) is the bytes they read from it: every other unzip makes a file of them, so this
// one does, with the entry's permissions, and never makes the special item itself.
TEST_F(ZipArchiveReaderTest, EntriesMarkedPipeDeviceOrSocketAreExtractedAsFilesWithTheirBytes)
{
    const auto status = extract({{"-", "1\n2\n3\n", 010600}, {"tty", "typed", 020644}, {"disk", "blocks", 060640},
        {"listener", "", 0140755}, {"fine.txt", "fine"}});

    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(tree(out()), (std::map<std::string, std::string>{
        {"-", "1\n2\n3\n"}, {"disk", "blocks"}, {"fine.txt", "fine"}, {"listener", ""}, {"tty", "typed"}}));
    const std::map<std::string, mode_t> modes = {{"-", 0600}, {"tty", 0644}, {"disk", 0640}, {"listener", 0755}};
    for (const auto& [name, mode] : modes) {
        struct stat info {};
        ASSERT_EQ(::lstat((out() / name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(info.st_mode & 07777, mode) << name;
    }
}

// Entries left out while the rest is extracted are a value of their own, each with its reason and the
// method named, besides the words of the failure.
TEST_F(ZipArchiveReaderTest, EntriesLeftOutAreListedWithTheirReasons)
{
    using velt::testing::HandMadeArchive;
    HandMadeArchive::Entry secret{"secret.txt", "enciphered"};
    secret.flags = 1;
    HandMadeArchive::Entry squeezed{"squeezed.bin", "lzma", 14};
    HandMadeArchive::Entry link{"link", "fine.txt"};
    link.unixMode = kLink;
    writeFile(archive(), HandMadeArchive::build({secret, {"fine.txt", "fine"}, squeezed, link}));
    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive()).ok());

    const auto status = reader.extractTo(out());

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::FailedEntries));
    EXPECT_EQ(status.error().message, "left out: link: a symbolic link, which is not made; "
                                      "secret.txt: encrypted, which is not supported; "
                                      "squeezed.bin: compressed with LZMA, which is not supported");
    using Reason = LeftOutEntry::Reason;
    EXPECT_EQ(reader.leftOut(), (std::vector<LeftOutEntry>{{"secret.txt", Reason::Encrypted},
        {"squeezed.bin", Reason::UnsupportedMethod, 14}, {"link", Reason::SymbolicLink}}));
    EXPECT_EQ(tree(out()), (std::map<std::string, std::string>{{"fine.txt", "fine"}}));
}

struct PlantedLinkCase {
    const char* name;
    const char* linkName;
    const char* linkTarget;
    const char* entryName;
};

class PlantedLinkTest : public ZipArchiveReaderTest, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLinkTest, NeverWritesThroughALinkAlreadyOnDisk)
{
    std::filesystem::create_directories(out());
    std::filesystem::create_symlink(sandbox() / GetParam().linkTarget, out() / GetParam().linkName);

    const auto status = extract({{GetParam().entryName, "overwritten"}});

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::RefusedEntries));
    EXPECT_THAT(status.error().message, HasSubstr(GetParam().entryName));
    EXPECT_EQ(readFile(sandbox() / "outside" / "precious.txt"), "untouched");
    EXPECT_THAT(tree(sandbox() / "outside"), ::testing::SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinkTest,
    ::testing::Values(PlantedLinkCase{"FolderLink", "link", "outside", "link/precious.txt"},
        PlantedLinkCase{"FolderLinkNewFile", "link", "outside", "link/new.txt"},
        PlantedLinkCase{"FileLink", "file.txt", "outside/precious.txt", "file.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipArchiveReaderTest, ExtractsWithOverwriteFoldersBackslashesAndEntryDates)
{
    writeFile(out() / "dir" / "old.txt", "old");
    const auto status = extract({
        {"dir\\old.txt", "replaced", 0100644, 2020, kMsDos},
        {"only-folder/", ""},
        {"win-folder\\", "", 0100644, 2020, kMsDos},
        {"unix\\name.txt", "one name"},
        {"./", ""},
        {"./dot/./x.txt", "dotted"},
        {"dot/2001.txt", "older", 0100644, 2001},
    });
    ASSERT_TRUE(status.ok()) << status.error().message;

    EXPECT_EQ(readFile(out() / "dir" / "old.txt"), "replaced");
    EXPECT_TRUE(std::filesystem::is_directory(out() / "only-folder"));
    EXPECT_TRUE(std::filesystem::is_directory(out() / "win-folder"));
    EXPECT_EQ(readFile(out() / "dot" / "x.txt"), "dotted");
    EXPECT_EQ(readFile(out() / "unix\\name.txt"), "one name");
    std::tm expected{};
    expected.tm_year = 120;
    expected.tm_mday = 1;
    expected.tm_isdst = -1;
    EXPECT_EQ(modified(out() / "dir" / "old.txt"), std::mktime(&expected));
    EXPECT_EQ(modified(out() / "dot" / "x.txt"), std::mktime(&expected));
    expected.tm_year = 101;
    expected.tm_isdst = -1;
    EXPECT_EQ(modified(out() / "dot" / "2001.txt"), std::mktime(&expected));
}

TEST_F(ZipArchiveReaderTest, UnusableArchivesFail)
{
    ZipArchiveReader reader;
    const auto missing = reader.open(root() / "missing.zip");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, static_cast<int>(ZipErrorCode::CannotOpenArchive));

    writeFile(root() / "garbage.zip", std::string(4096, 'x'));
    EXPECT_FALSE(reader.open(root() / "garbage.zip").ok());

    craftArchive(root() / "empty.zip", {});
    const auto empty = reader.open(root() / "empty.zip");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code, static_cast<int>(ZipErrorCode::EmptyArchive));
}

TEST_F(ZipArchiveReaderTest, DamagedEntryDataFailsAndLeavesNoPartialFile)
{
    const std::string content(100000, 'z');
    craftArchive(archive(), {{"good.txt", "good"}, {"bad.txt", content}});
    auto bytes = readFile(archive());
    const auto at = bytes.find(std::string(1000, 'z'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 500] = 'Y';
    writeFile(archive(), bytes);

    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive()).ok());
    const auto status = reader.extractTo(out());

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::FailedEntries));
    EXPECT_THAT(status.error().message, HasSubstr("bad.txt"));
    EXPECT_EQ(tree(out()), (std::map<std::string, std::string>{{"good.txt", "good"}}));
}

TEST_F(ZipArchiveReaderTest, CancelStopsAndLeavesOnlyWholeFiles)
{
    const std::string content(1 << 20, 'c');
    craftArchive(archive(), {{"a.bin", content}, {"b.bin", content}, {"c.bin", content}, {"d.bin", content}});
    std::atomic<bool> cancel{false};
    ZipProgress progress;
    progress.cancel = &cancel;
    progress.onProgress = [&cancel](std::uint64_t done, std::uint64_t) { cancel = cancel || done > 0; };

    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive()).ok());
    const auto status = reader.extractTo(out(), progress, 1);

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::Cancelled));
    for (const auto& [name, data] : tree(out())) {
        EXPECT_EQ(data, content) << name;
    }
}

// Seen from outside while the workers write, the folder holds whole files only, under the entries'
// names: no part of a file, no scratch name.
TEST_F(ZipArchiveReaderTest, ExtractionShowsOnlyWholeFilesWhileItRuns)
{
    std::vector<CraftedEntry> entries;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "d" + std::to_string(i % 2) + "/e" + std::to_string(i) + ".bin";
        const std::string content(700000 + i, static_cast<char>('a' + i));
        entries.push_back({name, content});
        expected[name] = content;
    }
    craftArchive(archive(), entries);
    int looks = 0;
    ZipProgress progress;
    progress.onProgress = [&](std::uint64_t, std::uint64_t) {
        ++looks;
        for (const auto& [name, data] : tree(out())) {
            if (data.empty() && !expected.contains(name)) {
                continue;  // a folder
            }
            ASSERT_TRUE(expected.contains(name)) << name;
            EXPECT_EQ(data.size(), expected.at(name).size()) << name;
        }
    };

    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive()).ok());
    ASSERT_TRUE(reader.extractTo(out(), progress, 2).ok());
    EXPECT_GT(looks, 0);
    std::map<std::string, std::string> files;
    for (const auto& [name, data] : tree(out())) {
        if (expected.contains(name)) {
            files[name] = data;
        }
    }
    EXPECT_EQ(files, expected);
    EXPECT_EQ(tree(out()).size(), expected.size() + 2) << "the entries and their two folders, nothing more";
}

}  // namespace
}  // namespace platform::zip
