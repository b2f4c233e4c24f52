/*
 * Exercises whole-file replacement and reading against a real folder in a test home. Writes go to
 * one target, then the tests check its bytes, its mode and the folder listing, which would reveal
 * a leftover temporary. A scoped process limit forces the write failure, and errors are compared
 * by errno value.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;

class AtomicFileTest : public ::testing::Test {
protected:
    velt::testing::TestEnvironment m_env;
    // Initialised from m_env, so it must stay declared after it.
    std::filesystem::path m_file = m_env.home().documents() / "notes.txt";
};

// Lowers the largest file this process may write, so a write fails part-way even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process; ignored, it lets the oversized write return EFBIG
        // instead.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit lowered = m_previous;
        // Only the soft limit drops. An unprivileged process could not raise a lowered hard limit
        // again.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
};

TEST_F(AtomicFileTest, ReplacesContentsAndReadsBackEveryByte) {
    const std::string first("One\nTwo\nThree\nFour\ntreg");
    // The explicit length keeps the bytes after the embedded NUL; without it the string would be
    // just "bin".
    const std::string second("bin\0ary\xff", 8);
    ASSERT_TRUE(AtomicFile::write(m_file, first).ok());
    ASSERT_TRUE(AtomicFile::write(m_file, second).ok());

    Result<std::string> read = AtomicFile::read(m_file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), second);
    EXPECT_EQ(FileManager::contentsOfDirectory(m_file.parent_path()).value(),
              std::vector<std::string>{"notes.txt"});
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFileAndNoTemporaryBehind) {
    ASSERT_TRUE(AtomicFile::write(m_file, "old contents").ok());
    // The lambda ends the limit's scope before the checks run, so only this write of 65,536 bytes
    // meets the 1,024-byte cap.
    Status status = [&] {
        FileSizeLimit limit(1024);
        return AtomicFile::write(m_file, std::string(64 * 1024, 'n'));
    }();

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, EFBIG);
    EXPECT_EQ(AtomicFile::read(m_file).value(), "old contents");
    EXPECT_EQ(FileManager::contentsOfDirectory(m_file.parent_path()).value(),
              std::vector<std::string>{"notes.txt"});
}

TEST_F(AtomicFileTest, AppliesTheRequestedMode) {
    ASSERT_TRUE(AtomicFile::write(m_file, "secret", 0600).ok());
    struct stat info {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    // The mask strips the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, ReadingAMissingFileOrAFolderFails) {
    EXPECT_EQ(AtomicFile::read(m_file).error().code, ENOENT);
    EXPECT_EQ(AtomicFile::read(m_env.home().documents()).error().code, EISDIR);
}

}  // namespace
