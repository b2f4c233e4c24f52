/*
 * Runs an emulator behind a real loopback socket and checks what only the HTTP server can show:
 * the control endpoint and its token, the Host check, bodies without a length, and requests held
 * at the same time. ServedService wires a recording service, an emulator and a server together.
 * Requests under "/svc" travel through the server and the emulator to the service's answer
 * function, while posts to "/_control/faults" change how later ones are treated. Comparing the
 * client's status with the requests the service recorded shows where each was answered.
 */
#include "cloud-emulator/EmulatorServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "cloud-emulator/RecordingService.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using velt::testing::RecordingService;

// One service mounted at "/svc" of an emulator served on a loopback port of its own.
struct ServedService {
    // Mounts the service before the server starts, so that no request can arrive at an empty
    // emulator. Port 0 lets the system pick a free port, which tests read from server.port(). A
    // gtest ASSERT cannot return from a constructor, so the outcome is kept in started and each
    // test asserts it first.
    explicit ServedService(RecordingService::Answer answer)
        : service(std::make_shared<RecordingService>(std::move(answer))) {
        emulator->mount("/svc", service);
        started = server.start(0).ok();
    }
    // The body runs before the members are destroyed, so the server stops while the service, the
    // emulator and the folder still exist.
    ~ServedService() { server.stop(); }

    // The order of the members matters: the emulator and the server take paths below env.root(),
    // and the server takes the emulator. Destruction runs the other way, with the folder last.
    velt::testing::TestEnvironment env;
    std::shared_ptr<CloudEmulator> emulator = std::make_shared<CloudEmulator>(env.root() / "clouds");
    std::shared_ptr<RecordingService> service;
    cloud_emulator::EmulatorServer server{emulator, env.root() / "spool"};
    bool started = false;
};

TEST(EmulatorServerTest, ControlEndpointScriptsFaultsOverTheSocket) {
    // The answer repeats what the service was given, so the client can see that "/svc/x" arrives
    // as "/x" and that the base URL keeps the mount prefix.
    ServedService emulated([](const EmulatorRequest& r) {
        auto response = EmulatorResponse::json(200, R"({"path":")" + r.path + R"("})");
        response.headers["X-Base"] = r.baseUrl;
        return response;
    });
    ASSERT_TRUE(emulated.started);
    httplib::Client client("127.0.0.1", emulated.server.port());
    const httplib::Headers token{{cloud_emulator::EmulatorServer::kControlTokenHeader, emulated.server.controlToken()}};

    // The token is right here, so the 400 is about the unknown action; a refused caller would get
    // 403.
    const auto bad = client.Post("/_control/faults", token, R"({"action":"nonsense"})", "application/json");
    // An httplib result is false when no response came, and reading it then is not allowed; hence
    // the assertion before each use.
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    // Without a count the fault takes one request: the first GET below gets 503 and the second is
    // served.
    const auto control =
        client.Post("/_control/faults", token, R"({"action":"fail","path":"/svc/x","status":503,"retryAfter":"9"})", "application/json");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->status, 204);

    const auto failed = client.Get("/svc/x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(failed->get_header_value("Retry-After"), "9");
    // The scripted failure is answered ahead of the service, which therefore has recorded nothing
    // yet.
    EXPECT_TRUE(emulated.service->requests().empty());

    const auto served = client.Get("/svc/x?q=a%20b");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, R"({"path":"/x"})");
    EXPECT_EQ(served->get_header_value("X-Base"), emulated.server.baseUrl() + "/svc");
    // Two GETs were sent but one is recorded, the served one, with "%20" in its query decoded to a
    // space.
    ASSERT_EQ(emulated.service->requests().size(), 1u);
    EXPECT_EQ(emulated.service->requests()[0].query.at("q"), "a b");
}

// What a page of another site can send, and a caller without the token: none of it sets a fault.
TEST(EmulatorServerTest, TheFaultSwitchTakesOnlyJsonWithTheTokenFromNoOtherSite) {
    ServedService emulated([](const EmulatorRequest&) { return EmulatorResponse::json(200, "{}"); });
    ASSERT_TRUE(emulated.started);
    httplib::Client client("127.0.0.1", emulated.server.port());
    const std::string header = cloud_emulator::EmulatorServer::kControlTokenHeader;
    // A count of 100 outlasts the loop. A fault set by the last row would spoil the rows after it,
    // so the one accepted case has to stay at the end of the table.
    const std::string fault = R"({"action":"fail","path":"/svc/x","count":100,"status":503})";
    struct Case {
        const char* what;
        httplib::Headers headers;
        const char* type;
        int status;
    };
    const Case cases[] = {
        {"text/plain from another site with the token", {{header, emulated.server.controlToken()}, {"Origin", "https://evil.example"}}, "text/plain", 403},
        {"JSON from another site with the token", {{header, emulated.server.controlToken()}, {"Origin", "https://evil.example"}}, "application/json", 403},
        {"JSON without the token", {}, "application/json", 403},
        {"JSON with another token", {{header, "0123"}}, "application/json", 403},
        {"text/plain with the token", {{header, emulated.server.controlToken()}}, "text/plain", 403},
        {"a form with the token", {{header, emulated.server.controlToken()}}, "application/x-www-form-urlencoded", 403},
        {"JSON with the token from the emulator's own page",
         {{header, emulated.server.controlToken()}, {"Origin", emulated.server.baseUrl()}}, "application/json", 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = client.Post("/_control/faults", c.headers, fault, c.type);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // The status of the post alone would not prove that nothing changed, so a plain request
        // follows each one: it gets 503 if the fault was set and 200 if it was not.
        const auto served = client.Get("/svc/x");
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, c.status == 204 ? 503 : 200);
    }
}

TEST(EmulatorServerTest, RefusesRequestsNamingAnotherHost) {
    ServedService emulated([](const EmulatorRequest&) { return EmulatorResponse::json(200, "{}"); });
    ASSERT_TRUE(emulated.started);
    httplib::Client client("127.0.0.1", emulated.server.port());
    const std::string port = ":" + std::to_string(emulated.server.port());
    for (const auto& [host, status] : std::vector<std::pair<std::string, int>>{
             {"127.0.0.1" + port, 200}, {"localhost" + port, 200}, {"rebound.example" + port, 403}, {"127.0.0.1:1", 403}}) {
        const auto answer = client.Get("/svc/x", httplib::Headers{{"Host", host}});
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, status) << host;
    }
    // Only the two accepted hosts got as far as the service; the two refused ones were stopped
    // before it.
    EXPECT_EQ(emulated.service->requests().size(), 2u);
}

}  // namespace

namespace {

// Under HTTP/1.1 a request with neither a length nor chunks has an empty body: it is answered at once.
TEST(EmulatorServerTest, ReadsARequestWithoutLengthAsAnEmptyBody) {
    // The service itself turns an empty body into 400, so that status on the wire reports what the
    // body looked like on arrival.
    ServedService emulated([](const EmulatorRequest& r) {
        return EmulatorResponse::json(r.body.empty() ? 400 : 200, "{}");
    });
    ASSERT_TRUE(emulated.started);
    for (const char* method : {"POST", "PUT", "PATCH"}) {
        // Sent by hand, since every client library adds a length of its own.
        const std::string raw = std::string(method) + " /svc/x HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(emulated.server.port()) + "\r\nConnection: close\r\n\r\n";
        std::string answer;
        int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port and address go into the structure in network byte order.
        address.sin_port = htons(static_cast<std::uint16_t>(emulated.server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(socket, raw.data(), raw.size(), 0), static_cast<ssize_t>(raw.size()));
        char buffer[512];
        // The request asks for the connection to be closed, so recv returns 0 once the answer is
        // complete. The pieces are joined because one read may hold just part of it.
        for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
        ::close(socket);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << method << ": " << answer.substr(0, 40);
    }
    // A 400 could also come from the server on its own; three recorded requests show that each
    // method reached the service.
    EXPECT_EQ(emulated.service->requests().size(), 3u);
}

// An answer held back over the socket goes once the control endpoint releases it, long before its limit.
TEST(EmulatorServerTest, ARequestHeldBackIsAnsweredOnceReleased) {
    // Tells the test that the service has run. A promise can be set once, so this service can take
    // a single request.
    std::promise<void> served;
    ServedService emulated([&served](const EmulatorRequest&) {
        served.set_value();
        return EmulatorResponse::json(200, R"({"held":true})");
    });
    ASSERT_TRUE(emulated.started);
    httplib::Client control("127.0.0.1", emulated.server.port());
    const httplib::Headers token{{cloud_emulator::EmulatorServer::kControlTokenHeader, emulated.server.controlToken()}};
    const auto held = control.Post("/_control/faults", token, R"({"action":"delay","path":"/svc/x","seconds":600})", "application/json");
    ASSERT_TRUE(held);
    ASSERT_EQ(held->status, 204);

    // The request blocks until its answer comes, so it runs on a thread of its own with its own
    // client, while this thread keeps the control client free for the release.
    auto answer = std::async(std::launch::async, [port = emulated.server.port()] {
        httplib::Client client("127.0.0.1", port);
        // Far below the hold's limit: only the release can answer within it.
        client.set_read_timeout(std::chrono::seconds(60));
        auto response = client.Get("/svc/x");
        return response ? response->body : std::string("no answer");
    });
    // The delay holds the answer after the service has made it.
    served.get_future().wait();
    const auto released = control.Post("/_control/faults", token, R"({"action":"release","path":"/svc/x"})", "application/json");
    ASSERT_TRUE(released);
    EXPECT_EQ(released->status, 204);
    // The body is the one the service made, so the release lets the held answer through and does
    // not replace it.
    EXPECT_EQ(answer.get(), R"({"held":true})");
}

// Requests waiting out the latency on the socket are held side by side: each reaches the service
// while the others wait, and all are answered, at the latest when the server lets held answers go.
TEST(EmulatorServerTest, LatencyHoldsRequestsSideBySide) {
    constexpr int kRequests = 4;
    // The lock guards served, which the handler changes on the server's threads. These three are
    // declared before emulated and so outlive it, since the handler refers to them.
    std::mutex mutex;
    std::condition_variable allServed;
    int served = 0;
    ServedService emulated([&](const EmulatorRequest&) {
        std::lock_guard lock(mutex);
        ++served;
        allServed.notify_all();
        return EmulatorResponse::json(200, "{}");
    });
    // Far longer than the test: served one at a time, the second request would never reach the service.
    emulated.emulator->setLatency(600);
    ASSERT_TRUE(emulated.started);
    std::vector<std::future<int>> answers;
    for (int i = 0; i < kRequests; ++i) {
        answers.push_back(std::async(std::launch::async, [port = emulated.server.port()] {
            httplib::Client client("127.0.0.1", port);
            // Longer than the latency of 600 seconds, so that the client does not give up before
            // the server answers.
            client.set_read_timeout(std::chrono::seconds(900));
            const auto response = client.Get("/svc/x");
            return response ? response->status : 0;
        }));
    }
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait, so a notification sent earlier is not
        // lost. The limit of 120 seconds is well below the latency: requests served one after
        // another would still stand at 1 when it ends.
        ASSERT_TRUE(allServed.wait_for(lock, std::chrono::seconds(120), [&] { return served == kRequests; }));
    }
    // A wait of zero only asks for the state: all four have been through the service, yet none has
    // its answer.
    for (auto& answer : answers) EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    emulated.emulator->faults().release("");
    // A lost connection would give 0 here, so 200 shows that each held request got a real answer.
    for (auto& answer : answers) EXPECT_EQ(answer.get(), 200);
}

}  // namespace
