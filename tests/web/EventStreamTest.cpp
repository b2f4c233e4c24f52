#include <atomic>
#include <mutex>
#include <thread>

#include "web/PageFixture.h"

namespace velt::web::testing {
namespace {

class EventStreamTest : public PageFixture {};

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
