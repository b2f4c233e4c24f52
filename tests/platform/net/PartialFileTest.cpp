#include "platform/net/PartialFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/net/HttpTransport.h"
#include "support/ScratchMarksHold.h"
#include "support/TestEnvironment.h"

namespace {

using platform::net::PartialFile;

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t entryCount(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class PartialFileTest : public ::testing::Test {
protected:
    PartialFileTest() { std::filesystem::create_directories(m_folder); }

    std::unique_ptr<PartialFile> writeBody(const std::string& body) {
        auto opened = PartialFile::open(m_target);
        EXPECT_TRUE(opened.ok());
        if (!opened.ok()) return nullptr;
        auto file = std::move(opened.value());
        EXPECT_TRUE(file->write(body.data(), body.size()).ok());
        return file;
    }

    velt::testing::TestEnvironment m_env;
    std::filesystem::path m_folder = m_env.root() / "downloads";
    std::filesystem::path m_target = m_folder / "report.pdf";
};

// A new target and one being replaced take different paths to the disk; both must end holding the
// whole body and nothing beside it.
TEST_F(PartialFileTest, CompleteBodyLandsOnANewOrAnExistingTarget) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing" : "new");
        std::filesystem::remove(m_target);
        if (existing) std::ofstream(m_target, std::ios::binary) << "older and longer contents";
        const std::string body(200 * 1024, 'x');
        auto file = writeBody(body);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->commit(body.size()).ok());
        EXPECT_EQ(contentOf(m_target), body);
        EXPECT_EQ(entryCount(m_folder), 1U);
    }
}

TEST_F(PartialFileTest, ShortOrAbandonedBodyKeepsTheOldTarget) {
    std::ofstream(m_target, std::ios::binary) << "the copy already here";
    {
        auto file = writeBody("cut sh");
        ASSERT_NE(file, nullptr);
        const auto committed = file->commit(100);
        ASSERT_FALSE(committed.ok());
        EXPECT_EQ(committed.error().code, platform::net::kBodyIncomplete);
    }
    { auto abandoned = writeBody("never committed"); }
    EXPECT_EQ(contentOf(m_target), "the copy already here");
    EXPECT_EQ(entryCount(m_folder), 1U);
}

// A kill leaves the files as they are at that moment: a sweep run then finds what the next start would.
TEST_F(PartialFileTest, TheNextStartRemovesADownloadStoppedOutrightButNotOneFinishedUnderALikeName) {
    const std::filesystem::path docs = m_env.home().documents();
    if (!velt::testing::scratchMarksHoldIn(docs)) GTEST_SKIP() << "no extended attributes in " << docs;
    auto stopped = PartialFile::open(docs / "report.pdf");
    ASSERT_TRUE(stopped.ok());
    ASSERT_TRUE(stopped.value()->write("half a rep", 10).ok());
    const std::filesystem::path scratch = stopped.value()->temporaryPath();
    // A file another device stored in Dropbox under a name such as a write in progress takes.
    const std::filesystem::path lookalike = docs / ".notes.txt.partial-a1B2c3";
    auto finished = PartialFile::open(lookalike);
    ASSERT_TRUE(finished.ok());
    ASSERT_TRUE(finished.value()->write("whole", 5).ok());
    ASSERT_TRUE(finished.value()->commit(5).ok());

    m_env.home().sweepUnfinishedFiles();

    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_FALSE(std::filesystem::exists(docs / "report.pdf"));
    EXPECT_EQ(contentOf(lookalike), "whole");
}

}  // namespace
