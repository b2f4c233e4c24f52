/*
 * Checks that a start's sweep removes an archive whose writing was cut short and keeps finished
 * files whose names merely resemble scratch names. Each test gets its own home below the temporary
 * root, writes through the real writer and reader into its documents folder, then calls the sweep
 * and looks at what is left on disk. The home must be prepared before anything is written there.
 */
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ZipTestFolder.h"
#include "platform/foundation/AppHome.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "support/ScratchMarksHold.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;

// A kill leaves the files as they are at that moment: a sweep run then finds what the next start would.
class ZipScratchSweepTest : public velt::testing::ZipTestFolder {
protected:
    void SetUp() override
    {
        ZipTestFolder::SetUp();
        m_home.emplace(root() / "home");
        ASSERT_TRUE(m_home->prepare().ok());
        // The skip happens in SetUp, so where the marks do not hold the test body never runs.
        if (!velt::testing::scratchMarksHoldIn(docs())) {
            GTEST_SKIP() << "no extended attributes in " << docs();
        }
    }

    fs::path docs() const { return m_home->documents(); }
    void start() const { m_home->sweepUnfinishedFiles(); }

    // Lists direct children only, hidden names included, so a scratch file beside the archive is
    // counted.
    static std::set<std::string> namesIn(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    std::optional<foundation::AppHome> m_home;
};

TEST_F(ZipScratchSweepTest, TheNextStartRemovesAnArchiveStoppedOutright)
{
    writeFile(root() / "photo.jpg", std::string(64 << 10, 'p'));
    writeFile(docs() / "Trip" / "a.zip", "the archive already here");
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(docs() / "Trip" / "a.zip").ok());
    ASSERT_TRUE(writer.addFile(root() / "photo.jpg", "photo.jpg").ok());
    ASSERT_EQ(namesIn(docs() / "Trip").size(), 2U) << "the archive being written beside the old one";

    // The writer is still open, neither closed nor discarded, and outlives the checks below, so
    // its own cleanup cannot be what removes the second file.
    start();

    EXPECT_EQ(namesIn(docs() / "Trip"), std::set<std::string>{"a.zip"});
    EXPECT_EQ(readFile(docs() / "Trip" / "a.zip"), "the archive already here");
}

// An archive and unzipped entries, new or replacing a file, whose names look like those of unfinished
// writes: finished, they are the person's files.
TEST_F(ZipScratchSweepTest, ArchivesAndEntriesFinishedUnderNamesOfUnfinishedWritesSurviveTheStart)
{
    const char* entries[] = {".velt-partial-77-1", "Deep/.notes.txt.tmp-a1b2c3", ".velt-zip-N3wOne"};
    for (const char* entry : entries) {
        writeFile(root() / "source" / entry, std::string("new ") + entry);
    }
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.open(docs() / ".velt-zip-Q1w2E3").ok());
    for (const char* entry : entries) {
        ASSERT_TRUE(writer.addFile(root() / "source" / entry, entry).ok());
    }
    ASSERT_TRUE(writer.close().ok());
    // The first two entries replace an existing file and the third is new, so both ways of
    // extracting meet the sweep.
    writeFile(docs() / "Out" / entries[0], "old");
    writeFile(docs() / "Out" / entries[1], "old");
    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(docs() / ".velt-zip-Q1w2E3").ok());
    ASSERT_TRUE(reader.extractTo(docs() / "Out").ok());
    reader.close();

    start();

    EXPECT_TRUE(fs::exists(docs() / ".velt-zip-Q1w2E3"));
    for (const char* entry : entries) {
        // Comparing content, not just existence, also shows that "old" was replaced, for example
        // by "new .velt-partial-77-1".
        EXPECT_EQ(readFile(docs() / "Out" / entry), std::string("new ") + entry) << entry;
    }
}

}  // namespace
}  // namespace platform::zip
