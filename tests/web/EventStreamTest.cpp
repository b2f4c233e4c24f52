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
            return received.find("\"Changed\"") == std::string::npos;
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
    EXPECT_TRUE(has("\"Changed\""));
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
