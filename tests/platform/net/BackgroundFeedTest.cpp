/*
 * Checks that BackgroundFeed hands written bytes to its consumer in order, makes a fast writer
 * wait, and ends its thread cleanly. Each feed takes a consumer, a buffer size and, in most tests,
 * a number of buffers that may wait. A consumer that blocks on a flag lets the tests fill those
 * buffers and see what write, discard and the destructor do meanwhile.
 */
#include "platform/net/BackgroundFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::net::BackgroundFeed;
using namespace std::chrono_literals;

// Linux only: reads the kernel's status text for this process, where "Threads:" is followed by
// blanks that stoi skips. Returns -1 if the line is not found.
int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

std::string fedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 7 term shifts the pattern so that it does not repeat every 256 bytes, which makes
    // lost or swapped buffers show. Byte 7 is 917 + 1 = 918, or 150 after the mask.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// A consumer that the test can hold up, to see what the writer does meanwhile.
struct HeldConsumer {
    std::atomic<bool> held{true};
    std::atomic<std::size_t> calls{0};
    std::string seen;

    // The lambda keeps a pointer to this object, so the object must be declared before the feed
    // and outlive it.
    BackgroundFeed::Consumer consumer() {
        return [this](const char* data, std::size_t size) {
            while (held) std::this_thread::sleep_for(1ms);
            seen.append(data, size);
            ++calls;
        };
    }
};

TEST(BackgroundFeedTest, ConsumesEveryByteInOrderWhateverThePieces) {
    const std::string bytes = fedBytes(100000);
    // Sizes below, at and above the 1000-byte buffer. With 999 the last piece is only 100 bytes,
    // hence the min below.
    for (const std::size_t piece : {1u, 999u, 1000u, 4096u, 100000u}) {
        std::string seen;
        BackgroundFeed feed([&seen](const char* data, std::size_t size) { seen.append(data, size); }, 1000, 2);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            feed.write(bytes.data() + at, std::min(piece, bytes.size() - at));
        // The consumer appends on another thread, so seen may be compared only after flush has
        // waited for it.
        feed.flush();
        EXPECT_TRUE(feed.hasThread()) << piece;
        EXPECT_EQ(seen, bytes) << piece;
    }
}

TEST(BackgroundFeedTest, AStreamShorterThanOneBufferIsConsumedOnTheCallersThread) {
    std::thread::id consumedOn;
    BackgroundFeed feed([&consumedOn](const char*, std::size_t) { consumedOn = std::this_thread::get_id(); }, 1000);
    feed.write("abc", 3);
    feed.flush();
    EXPECT_FALSE(feed.hasThread());
    EXPECT_EQ(consumedOn, std::this_thread::get_id());
}

TEST(BackgroundFeedTest, AWriterAheadOfTheConsumerWaitsForRoom) {
    HeldConsumer held;
    BackgroundFeed feed(held.consumer(), 100, 2);
    const std::string bytes = fedBytes(1000);
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += 100) {
            feed.write(bytes.data() + at, 100);
            written = at + 100;
        }
    });
    std::this_thread::sleep_for(50ms);
    // One buffer with the consumer, two waiting, and the writer stuck on the fourth.
    EXPECT_LE(written.load(), 400u);
    // Must come before the join: with the consumer held, the writer would never get room to
    // finish.
    held.held = false;
    writer.join();
    feed.flush();
    EXPECT_EQ(held.seen, bytes);
}

TEST(BackgroundFeedTest, DiscardDropsWhatWaitsAndTheFeedGoesOnAfresh) {
    HeldConsumer held;
    BackgroundFeed feed(held.consumer(), 100, 4);
    const std::string bytes = fedBytes(400);
    // Exactly four buffers of 100, the number allowed to wait, so this write returns although the
    // consumer is held.
    feed.write(bytes.data(), bytes.size());
    // discard blocks this thread while the consumer is held, so another thread has to let it go.
    std::thread release([&held] {
        std::this_thread::sleep_for(20ms);
        held.held = false;
    });
    feed.discard();  // returns only once the buffer in hand is done
    release.join();
    // Either 0 or 100 bytes, depending on whether the feed's thread had taken the first buffer
    // before the discard.
    EXPECT_LE(held.seen.size(), 100u);
    held.seen.clear();
    feed.write("fresh", 5);
    feed.flush();
    EXPECT_EQ(held.seen, "fresh");
}

TEST(BackgroundFeedTest, DestroyedWithBytesStillWaitingItLeavesNoThread) {
    const int before = threadsOfThisProcess();
    HeldConsumer held;
    // Declared outside the block because the feed's destructor waits for the held consumer, and
    // the join can only follow it.
    std::thread release;
    {
        BackgroundFeed feed(held.consumer(), 100, 8);
        const std::string bytes = fedBytes(800);
        feed.write(bytes.data(), bytes.size());
        // Counted before the release thread starts, so the one extra thread is the feed's own.
        EXPECT_EQ(threadsOfThisProcess(), before + 1);
        release = std::thread([&held] {
            std::this_thread::sleep_for(20ms);
            held.held = false;
        });
    }
    // The release thread must be gone before counting, or it would be taken for one the feed left
    // behind.
    release.join();
    EXPECT_EQ(threadsOfThisProcess(), before);
    // At most the buffer the consumer had in hand; the seven waiting were dropped.
    EXPECT_LE(held.seen.size(), 100u);
}

}  // namespace
