#include "cloud-emulator/EmulatorServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "cloud-emulator/RecordingService.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using velt::testing::RecordingService;

TEST(EmulatorServerTest, ControlEndpointScriptsFaultsOverTheSocket) {
    velt::testing::TestEnvironment env;
    auto emulator = std::make_shared<CloudEmulator>(env.root() / "clouds");
    auto service = std::make_shared<RecordingService>([](const EmulatorRequest& r) {
        auto response = EmulatorResponse::json(200, R"({"path":")" + r.path + R"("})");
        response.headers["X-Base"] = r.baseUrl;
        return response;
    });
    emulator->mount("/svc", service);
    cloud_emulator::EmulatorServer server(emulator, env.root() / "spool");
    ASSERT_TRUE(server.start(0).ok());
    httplib::Client client("127.0.0.1", server.port());

    const auto bad = client.Post("/_control/faults", R"({"action":"nonsense"})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    const auto control =
        client.Post("/_control/faults", R"({"action":"fail","path":"/svc/x","status":503,"retryAfter":"9"})", "application/json");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->status, 204);

    const auto failed = client.Get("/svc/x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(failed->get_header_value("Retry-After"), "9");
    EXPECT_TRUE(service->requests().empty());

    const auto served = client.Get("/svc/x?q=a%20b");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, R"({"path":"/x"})");
    EXPECT_EQ(served->get_header_value("X-Base"), server.baseUrl() + "/svc");
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests()[0].query.at("q"), "a b");
    server.stop();
}

TEST(EmulatorServerTest, RefusesRequestsNamingAnotherHost) {
    velt::testing::TestEnvironment env;
    auto emulator = std::make_shared<CloudEmulator>(env.root() / "clouds");
    auto service = std::make_shared<RecordingService>([](const EmulatorRequest&) { return EmulatorResponse::json(200, "{}"); });
    emulator->mount("/svc", service);
    cloud_emulator::EmulatorServer server(emulator, env.root() / "spool");
    ASSERT_TRUE(server.start(0).ok());
    httplib::Client client("127.0.0.1", server.port());
    const std::string port = ":" + std::to_string(server.port());
    for (const auto& [host, status] : std::vector<std::pair<std::string, int>>{
             {"127.0.0.1" + port, 200}, {"localhost" + port, 200}, {"rebound.example" + port, 403}, {"127.0.0.1:1", 403}}) {
        const auto answer = client.Get("/svc/x", httplib::Headers{{"Host", host}});
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, status) << host;
    }
    EXPECT_EQ(service->requests().size(), 2u);
    server.stop();
}

}  // namespace
