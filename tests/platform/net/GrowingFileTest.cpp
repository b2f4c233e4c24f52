#include "platform/net/GrowingFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/TestEnvironment.h"

namespace {

using platform::net::GrowingFile;

class GrowingFileTest : public ::testing::Test {
protected:
    std::shared_ptr<GrowingFile> make() {
        auto made = GrowingFile::create(m_env.root() / "relay");
        EXPECT_TRUE(made.ok());
        return made.ok() ? made.value() : nullptr;
    }

    // Reads `length` bytes from the start as an upload would, until the end or a failure.
    static platform::foundation::Result<std::string> readAll(GrowingFile& file, std::size_t length,
                                                            const std::atomic<bool>& stop) {
        std::string content;
        char buffer[4096];
        while (content.size() < length) {
            auto got = file.read(content.size(), buffer, sizeof buffer, stop);
            if (!got.ok()) return got.error();
            if (got.value() == 0) break;
            content.append(buffer, got.value());
        }
        return content;
    }

    velt::testing::TestEnvironment m_env;
    std::atomic<bool> m_stop{false};
};

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return bytes;
}

// A reader on another thread follows the writer, is held before the last byte until the content is
// declared complete, and then has every byte; transports find the file by its path while it exists.
TEST_F(GrowingFileTest, ReaderFollowsTheWriterAndGetsTheLastByteOnlyOnCompletion) {
    const std::string content = patterned(300 * 1024 + 7);
    auto file = make();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GrowingFile::following(m_env.root() / "." / "relay"), file);

    std::atomic<bool> readerDone{false};
    platform::foundation::Result<std::string> read = std::string();
    std::thread reader([&] {
        read = readAll(*file, content.size(), m_stop);
        readerDone = true;
    });
    ASSERT_TRUE(file->begin(content.size()).ok());
    EXPECT_EQ(std::filesystem::file_size(file->path()), content.size()) << "the size is known up front";
    for (std::size_t at = 0; at < content.size(); at += 10000)
        ASSERT_TRUE(file->write(at, content.data() + at, std::min<std::size_t>(10000, content.size() - at)).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(readerDone) << "the last byte went out before the content was complete";
    EXPECT_FALSE(file->readable(content.size()).value());
    EXPECT_TRUE(file->readable(content.size() - 1).value());

    ASSERT_TRUE(file->complete().ok());
    reader.join();
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value() == content);

    file.reset();
    EXPECT_EQ(GrowingFile::following(m_env.root() / "relay"), nullptr);
}

// Whatever ends the content early (the writer's failure, a cancel, content of another length or
// other bytes on a second attempt) releases a waiting reader with an Error and refuses completion.
TEST_F(GrowingFileTest, FailureCancelAndChangedContentReleaseTheWaitingReader) {
    const std::string content = patterned(64 * 1024);
    enum class End { WriterFailed, ShortContent, LongerContent, OtherLength, OtherBytes, Stopped };
    for (End end : {End::WriterFailed, End::ShortContent, End::LongerContent, End::OtherLength, End::OtherBytes,
                    End::Stopped}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::filesystem::remove(m_env.root() / "relay");
        auto file = make();
        ASSERT_NE(file, nullptr);
        m_stop = false;
        platform::foundation::Result<std::string> read = std::string();
        std::thread reader([&] { read = readAll(*file, content.size(), m_stop); });
        ASSERT_TRUE(file->begin(content.size()).ok());
        ASSERT_TRUE(file->write(0, content.data(), content.size() / 2).ok());
        switch (end) {
            case End::WriterFailed: file->fail({"test", 1, "the download failed"}); break;
            case End::ShortContent: EXPECT_FALSE(file->complete().ok()); break;
            case End::LongerContent:
                EXPECT_FALSE(file->write(content.size() / 2, content.data(), content.size()).ok());
                break;
            case End::OtherLength: EXPECT_FALSE(file->begin(content.size() + 1).ok()); break;
            case End::OtherBytes: {
                std::string other = content.substr(0, 1000);
                other[500] ^= 1;
                EXPECT_FALSE(file->write(0, other.data(), other.size()).ok());
                break;
            }
            case End::Stopped: m_stop = true; break;
        }
        reader.join();
        EXPECT_FALSE(read.ok());
        if (end != End::Stopped) {
            EXPECT_FALSE(file->readable(1).ok());
            EXPECT_FALSE(file->complete().ok());
        }
    }
}

// A second attempt that brings the same bytes again is no failure, and a change handler hears of
// each step once.
TEST_F(GrowingFileTest, RepeatedBytesAreAcceptedAndChangesAreAnnounced) {
    const std::string content = patterned(20000);
    auto file = make();
    ASSERT_NE(file, nullptr);
    int heard = 0;
    file->whenChanged([&] { ++heard; });
    ASSERT_TRUE(file->begin(content.size()).ok());
    EXPECT_EQ(heard, 1);
    ASSERT_TRUE(file->write(0, content.data(), 12000).ok());
    ASSERT_TRUE(file->begin(content.size()).ok());
    ASSERT_TRUE(file->write(0, content.data(), content.size()).ok());
    EXPECT_EQ(heard, 1) << "a handler runs once";
    ASSERT_TRUE(file->complete().ok());
    auto read = readAll(*file, content.size(), m_stop);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value() == content);
}

}  // namespace
