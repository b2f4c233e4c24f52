#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <cstdio>
#include <random>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ZipTestFolder.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "platform/zip/ParallelDeflater.h"
#include "platform/zip/ZipError.h"
#include "platform/zip/ZipFolder.h"
#include "support/PermissionChecksOn.h"

namespace platform::zip {
namespace {

using ::testing::HasSubstr;

class ZipArchiveWriterTest : public velt::testing::ZipTestFolder {
protected:
    static foundation::Status extract(const std::filesystem::path& archive, const std::filesystem::path& folder)
    {
        ZipArchiveReader reader;
        if (auto opened = reader.open(archive); !opened) {
            return opened;
        }
        return reader.extractTo(folder);
    }

    // Names other than the archive's own entries left in `folder` (temporaries of a writer).
    static std::vector<std::string> leftovers(const std::filesystem::path& folder, const std::string& keep)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename() != keep) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

TEST_F(ZipArchiveWriterTest, FolderRoundTripKeepsNamesContentsAndTimes)
{
    const auto source = root() / "source";
    const std::map<std::string, std::string> files = {
        {"plain.txt", "hello"},
        {"with space/na me.txt", "spaced"},
        {"ünïcødé/日本語.txt", "unicode"},
        {".hidden", "secret-ish"},
        {"deep/er/est/.also hidden", "deep"},
        {"empty.bin", ""},
        {"binary.dat", std::string("\0\1\2\3\xff\xfe", 6)},
    };
    std::time_t stamp = 1600000001;
    for (const auto& [name, content] : files) {
        writeFile(source / name, content);
        setModified(source / name, stamp);
        stamp += 3601;
    }
    std::filesystem::create_directories(source / "empty folder");

    const auto archive = root() / "source.zip";
    ASSERT_TRUE(zipFolderNamed(source, archive).ok());
    const auto out = root() / "out";
    const auto status = extract(archive, out);
    ASSERT_TRUE(status.ok()) << status.error().message;

    std::map<std::string, std::string> extractedFiles;
    for (const auto& [name, content] : tree(out)) {
        if (!std::filesystem::is_directory(out / name)) {
            extractedFiles[name] = content;
        }
    }
    EXPECT_EQ(extractedFiles, files);
    EXPECT_TRUE(std::filesystem::is_directory(out / "empty folder"));
    // The extended timestamp keeps the second, where the DOS time has two-second steps.
    for (const auto& [name, content] : files) {
        EXPECT_EQ(modified(out / name), modified(source / name)) << name;
    }
}

// The writer names its archive only where the name is free: what has the name is the caller's to judge
// (placeArchive). A finished archive nobody names is gone with its owner; one named is whole.
TEST_F(ZipArchiveWriterTest, TheArchiveTakesOnlyAFreeNameAndLeavesNoTemporary)
{
    writeFile(root() / "new.txt", "new content");
    const auto archive = root() / "box" / "a.zip";
    writeFile(archive, "an older file in the way");

    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(archive).ok());
    ASSERT_TRUE(writer.addFile(root() / "new.txt", "inner/new.txt").ok());
    const auto closed = writer.close();
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().systemCode, EEXIST);
    EXPECT_EQ(readFile(archive), "an older file in the way");
    EXPECT_THAT(leftovers(archive.parent_path(), "a.zip"), ::testing::IsEmpty());

    ASSERT_TRUE(writer.open(archive).ok());
    ASSERT_TRUE(writer.addFile(root() / "new.txt", "inner/new.txt").ok());
    {
        auto whole = writer.finish();
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(leftovers(archive.parent_path(), "a.zip").size(), 1U) << "the whole archive, under its scratch name";
    }
    EXPECT_THAT(leftovers(archive.parent_path(), "a.zip"), ::testing::IsEmpty());

    std::filesystem::remove(archive);
    ASSERT_TRUE(writer.open(archive).ok());
    ASSERT_TRUE(writer.addFile(root() / "new.txt", "inner/new.txt").ok());
    ASSERT_TRUE(writer.close().ok());
    EXPECT_THAT(leftovers(archive.parent_path(), "a.zip"), ::testing::IsEmpty());
    ASSERT_TRUE(extract(archive, root() / "out").ok());
    EXPECT_EQ(readFile(root() / "out" / "inner" / "new.txt"), "new content");
}

TEST_F(ZipArchiveWriterTest, FailedOrCancelledZipKeepsTheOldArchive)
{
    writeFile(root() / "src" / "a.txt", std::string(3 << 20, 'a'));
    writeFile(root() / "src" / "b.txt", "b");
    const auto archive = root() / "dest" / "keep.zip";
    writeFile(archive, "previous archive");

    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(archive).ok());
    const auto missing = writer.addFile(root() / "src" / "missing.txt", "missing.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, static_cast<int>(ZipErrorCode::CannotReadSource));
    EXPECT_THAT(missing.error().message, HasSubstr("missing.txt"));
    writer.discard();

    std::atomic<bool> cancel{false};
    ZipProgress progress;
    progress.cancel = &cancel;
    progress.onProgress = [&cancel](std::uint64_t done, std::uint64_t) { cancel = cancel || done > 0; };
    const auto cancelled = zipFolderNamed(root() / "src", archive, progress, 2);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code, static_cast<int>(ZipErrorCode::Cancelled));

    EXPECT_EQ(readFile(archive), "previous archive");
    EXPECT_THAT(leftovers(archive.parent_path(), "keep.zip"), ::testing::IsEmpty());
}

// A folder inside the zipped one that can be listed but not searched: its files are named but cannot be
// read. The zip fails by that folder's name rather than leave them out, and the old archive stays.
TEST_F(ZipArchiveWriterTest, AFolderThatCannotBeSearchedFailsTheZipAndKeepsTheOldArchive)
{
    writeFile(root() / "src" / "a.txt", "a");
    writeFile(root() / "src" / "Locked" / "b.txt", "b");
    const auto archive = root() / "dest" / "keep.zip";
    writeFile(archive, "previous archive");
    ASSERT_EQ(::chmod((root() / "src" / "Locked").c_str(), 0644), 0);
    foundation::Status zipped;
    {
        velt::testing::PermissionChecksOn checked;
        struct stat info {};
        ASSERT_NE(::lstat((root() / "src" / "Locked" / "b.txt").c_str(), &info), 0)
            << "the folder must refuse a lookup";
        zipped = zipFolderNamed(root() / "src", archive, {}, 2);
    }
    ASSERT_EQ(::chmod((root() / "src" / "Locked").c_str(), 0755), 0);
    ASSERT_FALSE(zipped.ok());
    EXPECT_EQ(zipped.error().code, static_cast<int>(ZipErrorCode::CannotReadSource));
    EXPECT_THAT(zipped.error().message, HasSubstr("Locked"));
    EXPECT_EQ(readFile(archive), "previous archive");
    EXPECT_THAT(leftovers(archive.parent_path(), "keep.zip"), ::testing::IsEmpty());
}

// A file a program goes on writing while it is zipped is zipped as far as it reached when the zip opened
// it, read in whole slices: the bytes written after go to the next zip, and the zip tells it grew (a
// file zipped again, unchanged, is not told). A pipe put where a file was listed is refused at once, never
// waited on.
TEST_F(ZipArchiveWriterTest, AFileWrittenWhileItIsZippedIsTakenAsFarAsItReachedWhenOpened)
{
    const std::string first(3 << 20, 'a');
    writeFile(root() / "src" / "growing.log", first);
    ZipProgress progress;
    std::vector<std::string> told;
    progress.onGrew = [&](const std::string& entryName) { told.push_back(entryName); };
    bool grown = false;
    progress.onProgress = [&](std::uint64_t done, std::uint64_t) {
        // A slice is written: the file was opened and its size taken.
        if (done == 0 || grown) return;
        grown = true;
        std::ofstream(root() / "src" / "growing.log", std::ios::binary | std::ios::app) << std::string(8 << 20, 'b');
    };
    const auto archive = root() / "growing.zip";
    ASSERT_TRUE(zipFolderNamed(root() / "src", archive, progress, 1).ok());
    ASSERT_TRUE(grown);
    ASSERT_TRUE(extract(archive, root() / "out").ok());
    EXPECT_EQ(readFile(root() / "out" / "growing.log"), first);
    EXPECT_EQ(told, std::vector<std::string>{"growing.log"});
    told.clear();
    progress.onProgress = {};
    ASSERT_TRUE(zipFolderNamed(root() / "src", root() / "again.zip", progress, 1).ok());
    EXPECT_TRUE(told.empty());

    ASSERT_EQ(::mkfifo((root() / "queue").c_str(), 0644), 0);
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(root() / "queue.zip").ok());
    const auto added = writer.addFile(root() / "queue", "queue");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().code, static_cast<int>(ZipErrorCode::CannotReadSource));
}

// A time past 2107, the DOS time's last year, goes in as its last moment (2107-12-31 23:59:58), as 7-Zip
// and bsdtar write it, not as the file's month and day in 2107: every reader then gives that moment.
TEST_F(ZipArchiveWriterTest, ATimePastTheLastDosYearIsItsLastMomentForEveryReader)
{
    writeFile(root() / "src" / "far.txt", "far");
    setModified(root() / "src" / "far.txt", 7258118400);  // 2200-01-01
    const auto archive = root() / "far.zip";
    ASSERT_TRUE(zipFolderNamed(root() / "src", archive).ok());
    ASSERT_TRUE(extract(archive, root() / "ours").ok());
    std::tm last{};
    last.tm_year = 2107 - 1900;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 58;
    last.tm_isdst = -1;
    EXPECT_EQ(modified(root() / "ours" / "far.txt"), std::mktime(&last));
    ASSERT_EQ(std::system(("7z x -o" + quoted(root() / "7-zip") + " " + quoted(archive) + " >/dev/null").c_str()), 0);
    EXPECT_EQ(modified(root() / "7-zip" / "far.txt"), modified(root() / "ours" / "far.txt")) << "7-Zip";
    std::filesystem::create_directories(root() / "bsdtar");
    ASSERT_EQ(std::system(("bsdtar -xpf " + quoted(archive) + " -C " + quoted(root() / "bsdtar")).c_str()), 0);
    EXPECT_EQ(modified(root() / "bsdtar" / "far.txt"), modified(root() / "ours" / "far.txt")) << "bsdtar";
}

TEST_F(ZipArchiveWriterTest, LargeFileStreamsThroughBothDirectionsWithProgress)
{
    std::string content(20 << 20, '\0');
    std::mt19937 random(7);
    for (std::size_t i = 0; i < content.size(); i += 4) {
        // Half random, half repetitive, so both stored-like and well-compressed blocks occur.
        const auto word = (i / (1 << 20)) % 2 == 0 ? random() : static_cast<std::uint32_t>(i / 1000);
        std::memcpy(content.data() + i, &word, 4);
    }
    writeFile(root() / "big.bin", content);

    const auto archive = root() / "big.zip";
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    ZipProgress progress;
    progress.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    };
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(archive).ok());
    ASSERT_TRUE(writer.addFiles({{root() / "big.bin", "big.bin"}}, progress, 4).ok());
    ASSERT_TRUE(writer.close().ok());
    EXPECT_EQ(lastDone, content.size());
    EXPECT_EQ(lastTotal, content.size());
    // The random half cannot shrink and must not grow much; the repetitive half must still be squeezed.
    EXPECT_LT(std::filesystem::file_size(archive), content.size() / 2 + content.size() / 50);

    lastDone = 0;
    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    const auto status = reader.extractTo(root() / "out", progress);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(lastDone, content.size());
    EXPECT_TRUE(readFile(root() / "out" / "big.bin") == content);
}

// Slices are compressed each on its own and joined into one stream per entry: every way a file can
// fall on slice boundaries (none, exactly one, one byte over, many) and every kind of content (text,
// incompressible, a single repeated byte) must still make a standard archive that both minizip and
// Info-ZIP read back with matching checksums.
TEST_F(ZipArchiveWriterTest, EntriesJoinedFromSlicesReadBackInMinizipAndInfoZip)
{
    constexpr std::size_t slice = ParallelDeflater::kBlockSize;
    std::mt19937 random(11);
    auto text = [&](std::size_t size) {
        static const char* const words[] = {"folder ", "photo ", "archive ", "cloud ", "sync\n", "revision ", "42 "};
        std::string out;
        while (out.size() < size) out += words[random() % 7];
        out.resize(size);
        return out;
    };
    auto noise = [&](std::size_t size) {
        std::string out(size, '\0');
        for (char& c : out) c = static_cast<char>(random());
        return out;
    };
    const std::map<std::string, std::string> files = {
        {"empty.txt", ""},
        {"one-slice.txt", text(slice)},
        {"one-over.txt", text(slice + 1)},
        {"many.txt", text(5 * slice + 12345)},
        {"noise.bin", noise(3 * slice + 7)},
        {"same-byte.bin", std::string(4 * slice, 'z')},
        {"mixed.bin", text(slice) + noise(slice) + text(slice / 2)},
    };
    const auto source = root() / "source";
    for (const auto& [name, content] : files) {
        writeFile(source / name, content);
    }
    const auto archive = root() / "slices.zip";
    ASSERT_TRUE(zipFolderNamed(source, archive, {}, 3).ok());

    const auto out = root() / "out";
    const auto status = extract(archive, out);
    ASSERT_TRUE(status.ok()) << status.error().message;
    for (const auto& [name, content] : files) {
        EXPECT_TRUE(readFile(out / name) == content) << name;
    }
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tqq '" + archive.string() + "' >/dev/null").c_str()), 0) << "Info-ZIP finds a fault";
    } else {
        ADD_FAILURE() << "Info-ZIP unzip is not installed (scripts/install-deps.sh installs it)";
    }
}

// Small files travel to the compressing threads in runs; whatever the mix of sizes around them,
// every entry must come out whole, under its own name, and a file that cannot be read in the middle
// of a run must fail the zip by its name and leave no archive.
TEST_F(ZipArchiveWriterTest, SmallFilesInRunsAmongLargeOnesKeepTheirContent)
{
    std::mt19937 random(5);
    std::map<std::string, std::string> files;
    for (int index = 0; index < 400; ++index) {
        std::string content(random() % 9000, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(index % 3 == 0 ? random() : 'a' + (i * index) % 7);
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.txt", index);
        files[name] = content;
    }
    files["f100-large.bin"] = std::string(ParallelDeflater::kBlockSize * 2 + 3, 'L');
    files["f300-large.bin"] = std::string(ParallelDeflater::kBlockSize - 1, 'M');
    const auto source = root() / "source";
    for (const auto& [name, content] : files) {
        writeFile(source / name, content);
    }
    const auto archive = root() / "runs.zip";
    ASSERT_TRUE(zipFolderNamed(source, archive, {}, 3).ok());
    const auto out = root() / "out";
    ASSERT_TRUE(extract(archive, out).ok());
    EXPECT_TRUE(tree(out) == files);

    std::vector<SourceFile> sources;
    for (const auto& [name, content] : files) {
        sources.push_back({source / name, name});
    }
    sources.insert(sources.begin() + 200, SourceFile{source / "gone.txt", "gone.txt"});
    const auto failedArchive = root() / "failed.zip";
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(failedArchive).ok());
    const auto failed = writer.addFiles(sources, {}, 3);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, static_cast<int>(ZipErrorCode::CannotReadSource));
    EXPECT_THAT(failed.error().message, HasSubstr("gone.txt"));
    writer.discard();
    EXPECT_FALSE(std::filesystem::exists(failedArchive));
    EXPECT_THAT(leftovers(root(), "runs.zip"), ::testing::UnorderedElementsAre("source", "out"));
}

}  // namespace
}  // namespace platform::zip
