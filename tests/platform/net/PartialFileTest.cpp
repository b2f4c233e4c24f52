#include "platform/net/PartialFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/HttpTransport.h"
#include "support/FailingDeviceCalls.h"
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

TEST_F(PartialFileTest, CompleteBodyTakesAFreeTarget) {
    const std::string body(200 * 1024, 'x');
    auto file = writeBody(body);
    ASSERT_NE(file, nullptr);
    const auto committed = file->commit(body.size());
    ASSERT_TRUE(committed.ok());
    EXPECT_EQ(committed.value(), m_target);
    EXPECT_EQ(contentOf(m_target), body);
    EXPECT_EQ(entryCount(m_folder), 1U);
}

// The target may lie in the person's folder: a file that has its name when the body is whole (there
// before, or saved there by another device while the body came) stays as it is, and the download is
// kept beside it under the first free name, which the caller is told.
TEST_F(PartialFileTest, AFileUnderTheTargetsNameStaysAndTheDownloadIsKeptBesideIt) {
    const struct {
        const char* name;
        std::vector<std::string> taken;  // what has a name in the folder when the body is whole
        const char* keptAs;
    } cases[] = {
        {"saved there meanwhile", {"report.pdf"}, "report (2).pdf"},
        {"the first free name taken too", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        auto file = writeBody("the download");
        ASSERT_NE(file, nullptr);
        for (const auto& name : c.taken) std::ofstream(m_folder / name, std::ios::binary) << "another device's " << name;
        const auto committed = file->commit(12);
        ASSERT_TRUE(committed.ok()) << committed.error().message;
        EXPECT_EQ(committed.value(), m_folder / c.keptAs);
        EXPECT_EQ(contentOf(m_folder / c.keptAs), "the download");
        for (const auto& name : c.taken) EXPECT_EQ(contentOf(m_folder / name), "another device's " + name);
        EXPECT_EQ(entryCount(m_folder), c.taken.size() + 1);
    }
}

// A failure names the file by its own name, as the person knows it, and keeps the system's words for
// the cause: never the folders of this device above it, nor the hidden name the bytes grow under.
TEST_F(PartialFileTest, AFailureNamesTheFileByItsNameAlone) {
    using platform::foundation::DeviceCall;
    const struct {
        const char* step;
        DeviceCall call;
        int code;
        bool failsOpen;
        bool failsWrite;
        const char* words;
    } cases[] = {
        {"opening", DeviceCall::WriteFile, ENOSPC, true, false, "Could not create a file beside \"report.pdf\": "},
        {"writing", DeviceCall::WriteFile, ENOSPC, false, true, "Could not write \"report.pdf\": "},
        {"naming", DeviceCall::Rename, EACCES, false, false, "Could not put the download at \"report.pdf\": "},
        {"every free name taken", DeviceCall::Rename, EEXIST, false, false, "Could not put the download at \"report.pdf\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        std::optional<velt::testing::FailingDeviceCalls> failing;
        if (c.failsOpen) failing.emplace(c.call, c.code, "report");
        auto opened = PartialFile::open(m_target);
        std::optional<platform::foundation::Error> error;
        if (c.failsOpen) {
            ASSERT_FALSE(opened.ok());
            error = opened.error();
        } else {
            ASSERT_TRUE(opened.ok());
            auto& file = *opened.value();
            if (!c.failsWrite) {
                ASSERT_TRUE(file.write("body", 4).ok());
            }
            failing.emplace(c.call, c.code, "report");
            if (c.failsWrite) {
                const auto written = file.write("body", 4);
                ASSERT_FALSE(written.ok());
                error = written.error();
            } else {
                const auto committed = file.commit(4);
                ASSERT_FALSE(committed.ok());
                error = committed.error();
            }
            opened.value().reset();
        }
        EXPECT_EQ(error->message, std::string(c.words) + std::strerror(c.code));
        EXPECT_EQ(error->systemCode, c.code);
        failing.reset();
        EXPECT_EQ(entryCount(m_folder), 0U) << "a failed download left something";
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
