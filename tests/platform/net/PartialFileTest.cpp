#include "platform/net/PartialFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/net/HttpTransport.h"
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

}  // namespace
