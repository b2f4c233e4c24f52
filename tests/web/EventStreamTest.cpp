#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "web/PageFixture.h"

namespace velt::web::testing {
namespace {

class EventStreamTest : public PageFixture {
protected:
    // Reads the event stream on a thread of its own until the whole event holding `fragment` is in,
    // and answers everything read by then (or by the stream's end).
    std::future<std::string> readUntil(std::string fragment) {
        return std::async(std::launch::async, [this, fragment = std::move(fragment)] {
            std::string received;
            httplib::Client client("127.0.0.1", server->port());
            client.set_read_timeout(std::chrono::seconds(10));
            // The stream's keep-alive comments would hold a reader that never sees the event for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            client.Get("/events", {{"Host", host()}, {"Cookie", cookie()}}, [&](const char* data, std::size_t length) {
                received.append(data, length);
                if (std::chrono::steady_clock::now() > deadline) return false;
                const auto at = received.find(fragment);
                return at == std::string::npos || received.find("\n\n", at) == std::string::npos;
            });
            return received;
        });
    }
    // Turns the main loop until `answer` is in (at most 10 s).
    std::string whenRead(std::future<std::string>& answer) {
        env.loop().runUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            platform::foundation::Seconds(10));
        return answer.get();
    }
    // A change the program makes by itself, as a finished download or a timer does: no action asked for it.
    void changeLabelLater(std::string text) {
        platform::foundation::RunLoop::main().post([this, text = std::move(text)] { label->setText(text); }, "test: label changes");
    }
};

// With no page reading, the screen is not sent after every loop turn; a page that opens the stream
// later still gets the screen as it is then, not as it was last sent.
TEST_F(EventStreamTest, AReaderThatJoinsLaterGetsTheScreenAsItIsNow) {
    changeLabelLater("Changed while nobody read");
    env.runUntilIdle();
    auto read = readUntil("event: snapshot");
    const std::string received = whenRead(read);
    const std::string first = received.substr(0, received.find("\n\n"));
    EXPECT_NE(first.find("\"Changed while nobody read\""), std::string::npos) << first.substr(0, 200);
}

// While a page reads, a change no action made reaches it after the loop turn that made it.
TEST_F(EventStreamTest, AChangeTheProgramMakesByItselfReachesTheReader) {
    std::mutex mutex;
    std::string received;
    auto has = [&](const std::string& fragment) {
        std::lock_guard lock(mutex);
        return received.find(fragment) != std::string::npos;
    };
    auto read = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", server->port());
        client.set_read_timeout(std::chrono::seconds(10));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        client.Get("/events", {{"Host", host()}, {"Cookie", cookie()}}, [&](const char* data, std::size_t length) {
            std::lock_guard lock(mutex);
            received.append(data, length);
            return received.find("\"Changed by itself\"") == std::string::npos && std::chrono::steady_clock::now() < deadline;
        });
    });
    ASSERT_TRUE(env.loop().runUntil([&] { return has("\"Waiting\""); }, platform::foundation::Seconds(10)));
    changeLabelLater("Changed by itself");
    EXPECT_TRUE(env.loop().runUntil([&] { return has("\"Changed by itself\""); }, platform::foundation::Seconds(10)));
    read.get();
}

TEST_F(EventStreamTest, SendsTheSnapshotNowAndAgainAfterAnActionChangedTheScreen) {
    std::mutex mutex;
    std::string received;
    std::atomic<bool> finished{false};
    auto has = [&](const std::string& fragment) {
        std::lock_guard lock(mutex);
        return received.find(fragment) != std::string::npos;
    };
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", server->port());
        client.set_read_timeout(std::chrono::seconds(10));
        client.Get("/events", {{"Host", host()}, {"Cookie", cookie()}}, [&](const char* data, std::size_t length) {
            std::lock_guard lock(mutex);
            received.append(data, length);
            // Read on until the whole event that shows the change, with its id, is in.
            const auto changed = received.find("\"Changed\"");
            return changed == std::string::npos || received.find("\n\n", changed) == std::string::npos;
        });
        finished = true;
    });

    EXPECT_TRUE(env.loop().runUntil([&] { return has("\"Waiting\""); }, platform::foundation::Seconds(10)));
    EXPECT_TRUE(has("event: snapshot\ndata: {"));
    EXPECT_FALSE(has("\"Changed\""));

    auto tapped = fromPage("POST", "/api/action", nlohmann::json{{"type", "tap"}, {"target", button->objectId()}}.dump());
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->status, 200);
    EXPECT_TRUE(env.loop().runUntil([&] { return finished.load(); }, platform::foundation::Seconds(10)));
    reader.join();
    // The answer names the snapshot that shows the change: the event with that id.
    const auto shown = nlohmann::json::parse(tapped->body).value("shown", std::uint64_t{0});
    const auto start = received.rfind("event: snapshot\n", received.find("\"Changed\""));
    const std::string changedEvent = received.substr(start, received.find("\n\n", start) - start);
    EXPECT_EQ(changedEvent.substr(changedEvent.find("\nid: ") + 5), std::to_string(shown));
}

TEST_F(EventStreamTest, TappingARowReachesTheTableDelegate) {
    auto cell = table->cellForRowAtIndexPath({0, 3});
    ASSERT_TRUE(cell);
    auto tapped = fromPage("POST", "/api/action", nlohmann::json{{"type", "tap"}, {"target", cell->objectId()}}.dump());
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->status, 200);
    EXPECT_EQ(rows->tapped, std::vector<int>{3});
}

}  // namespace
}  // namespace velt::web::testing
