/*
 * Sends HTTP requests through a transport that calls the emulator inside the process, and checks
 * what a caller gets back: answers, progress, files and error codes. The fixture mounts a
 * recording service whose answer depends on the path, and its send keeps the outcome in m_answer.
 * Sending only starts a request: a test must then run the environment until it is idle, and
 * advance the virtual clock where a delay is set, before it looks at the outcome. Faults are set
 * on the emulator before the request they are meant for.
 */
#include "cloud-emulator/InProcessTransport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "cloud-emulator/RecordingService.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using cloud_emulator::InProcessTransport;
using platform::foundation::Result;
using platform::net::HttpCallbacks;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using velt::testing::RecordingService;

// Reads in binary so that bytes compare exactly. A missing file gives an empty string and no
// exception, so it shows up as a failed comparison.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class InProcessTransportTest : public ::testing::Test {
protected:
    // The members are already built when this body runs. The chunk size of 1000 fixes the progress
    // steps that the download tests count on.
    InProcessTransportTest() {
        std::filesystem::create_directories(m_downloads);
        std::ofstream(m_blob, std::ios::binary) << m_blobBytes;
        m_emulator->mount("/svc", m_service);
        m_transport->setChunkSize(1000);
    }

    // Paths arrive without the "/svc" prefix. "/blob" answers from a file, "/moved" redirects to
    // "/echo", and anything else returns the request's body, so a test can see what was sent.
    EmulatorResponse answer(const EmulatorRequest& request) {
        if (request.path == "/blob") {
            EmulatorResponse response;
            response.bodyFile = m_blob;
            // The file has 4500 bytes (2000, 2000 and 500), so starting at 500 leaves a download
            // of 4000.
            response.bodyFileOffset = 500;
            return response;
        }
        if (request.path == "/moved") {
            EmulatorResponse response;
            response.status = 302;
            response.headers["Location"] = request.baseUrl + "/echo";
            return response;
        }
        return EmulatorResponse::json(200, request.body);
    }

    // Replaces any completion the caller has set; a test that needs its own must use m_transport
    // directly. Other callbacks are passed on unchanged.
    std::shared_ptr<platform::net::HttpCall> send(HttpRequest request, HttpCallbacks callbacks = {}) {
        callbacks.completion = [this](Result<HttpResponse> r) { m_answer.emplace(std::move(r)); };
        return m_transport->send(std::move(request), std::move(callbacks));
    }

    HttpRequest download() {
        HttpRequest request;
        request.url = "http://emulator.invalid/svc/blob";
        request.responseFile = m_downloads / "blob.bin";
        return request;
    }

    // Comes first because the paths and the emulator below are built from its root, and it is
    // destroyed last.
    velt::testing::TestEnvironment m_env;
    std::filesystem::path m_blob = m_env.root() / "blob.bin";
    std::string m_blobBytes = std::string(2000, 'a') + std::string(2000, 'b') + std::string(500, 'c');
    std::filesystem::path m_downloads = m_env.root() / "downloads";
    std::shared_ptr<CloudEmulator> m_emulator = std::make_shared<CloudEmulator>(m_env.root() / "clouds");
    std::shared_ptr<RecordingService> m_service =
        std::make_shared<RecordingService>([this](const EmulatorRequest& r) { return answer(r); });
    std::shared_ptr<InProcessTransport> m_transport = std::make_shared<InProcessTransport>(m_emulator);
    // Empty until a completion has run, which tells "no answer yet" from an answer that is an
    // error. Tests that send again reset it first, or an old answer would pass for the new one.
    std::optional<Result<HttpResponse>> m_answer;
};

TEST_F(InProcessTransportTest, HandsTheServiceItsPathQueryHeadersAndBody) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://emulator.invalid/svc/a%20b?name=x%2By&flag";
    request.headers["Dropbox-API-Arg"] = R"({"path":"/a"})";
    request.body = "payload";
    send(std::move(request));
    m_env.runUntilIdle();

    ASSERT_TRUE(m_answer.has_value() && m_answer->ok());
    EXPECT_EQ(m_answer->value().body, "payload");
    const auto seen = m_service->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/a b");
    // "%2B" is decoded to a plus sign, and "flag", which has no "=", is kept with an empty value.
    EXPECT_EQ(seen[0].query, (std::map<std::string, std::string>{{"flag", ""}, {"name", "x+y"}}));
    // The header was sent in mixed case and is found by its lower-case name.
    EXPECT_EQ(seen[0].headers.at("dropbox-api-arg"), R"({"path":"/a"})");
    EXPECT_EQ(seen[0].baseUrl, "http://emulator.invalid/svc");
}

TEST_F(InProcessTransportTest, StreamsADownloadInChunksAndRenamesItWhenComplete) {
    std::vector<std::uint64_t> progress;
    bool targetExistedDuringTransfer = false;
    HttpCallbacks callbacks;
    callbacks.downloadProgress = [&](std::uint64_t received, std::int64_t total) {
        // The total is what the answer will send, not the size of the file behind it.
        EXPECT_EQ(total, 4000);
        progress.push_back(received);
        // Checked at every chunk: a single sighting leaves the flag true, so the target may appear
        // only after the last progress call.
        targetExistedDuringTransfer |= std::filesystem::exists(m_downloads / "blob.bin");
    };
    send(download(), std::move(callbacks));
    m_env.runUntilIdle();

    ASSERT_TRUE(m_answer.has_value());
    ASSERT_TRUE(m_answer->ok()) << m_answer->error().message;
    EXPECT_EQ(m_answer->value().bodyBytes, 4000u);
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{1000, 2000, 3000, 4000}));
    EXPECT_FALSE(targetExistedDuringTransfer);
    // Skipping 500 bytes of the source shows that the offset was applied to the content and not
    // just to the length.
    EXPECT_EQ(readFile(m_downloads / "blob.bin"), m_blobBytes.substr(500));
}

TEST_F(InProcessTransportTest, DelayFaultHoldsTheAnswerOnTheVirtualClock) {
    m_emulator->faults().delayNext("/svc/echo", 1, 30);
    HttpRequest request;
    request.url = "http://emulator.invalid/svc/echo";
    send(request);
    m_env.runUntilIdle();
    // The clock is moved to just before the 30 seconds and then onto them, which pins the moment
    // of the answer from both sides.
    m_env.advanceBy(29.9);
    EXPECT_FALSE(m_answer.has_value());
    m_env.advanceBy(0.1);
    ASSERT_TRUE(m_answer.has_value() && m_answer->ok());

    m_answer.reset();
    // The fault was for one request, so this one is answered without moving the clock.
    send(request);
    m_env.runUntilIdle();
    EXPECT_TRUE(m_answer.has_value());
}

// A latency delays every answer by its time on the virtual clock, the answers of requests sent
// together side by side, with a fault's delay on top.
TEST_F(InProcessTransportTest, LatencyDelaysEveryAnswerSideBySide) {
    m_emulator->setLatency(0.03);
    std::vector<Result<HttpResponse>> answers;
    HttpRequest request;
    request.url = "http://emulator.invalid/svc/echo";
    for (int i = 0; i < 3; ++i)
        m_transport->send(request, {.completion = [&answers](Result<HttpResponse> r) { answers.push_back(std::move(r)); }});
    m_env.runUntilIdle();
    // At 0.025 seconds nothing is due; at 0.035 all three are. Waiting one after another, the
    // third would need 0.09.
    m_env.advanceBy(0.025);
    EXPECT_TRUE(answers.empty());
    m_env.advanceBy(0.01);
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) EXPECT_TRUE(answer.ok());

    m_emulator->faults().delayNext("/svc/echo", 1, 1);
    send(request);
    m_env.runUntilIdle();
    // Delay and latency add up to 1.03 seconds: there is nothing at 1.02, and the answer is there
    // at 1.04.
    m_env.advanceBy(1.02);
    EXPECT_FALSE(m_answer.has_value()) << "the latency comes on top of the fault's delay";
    m_env.advanceBy(0.02);
    EXPECT_TRUE(m_answer.has_value());
}

// A held request reaches the service only when its hold is over, after its body went out whole; one
// whose caller gives up meanwhile reaches it all the same, and no answer comes.
TEST_F(InProcessTransportTest, HoldFaultKeepsTheRequestFromTheServiceUntilItIsOver) {
    // Two holds are set, one for the request that is waited for and one for the request that is
    // cancelled.
    m_emulator->faults().holdNext("/svc/echo", 2, 30);
    HttpRequest request;
    request.method = "POST";
    request.url = "http://emulator.invalid/svc/echo";
    request.body = std::string(2500, 'x');
    std::uint64_t sent = 0;
    HttpCallbacks callbacks;
    callbacks.uploadProgress = [&](std::uint64_t soFar, std::int64_t) { sent = soFar; };
    send(request, std::move(callbacks));
    m_env.runUntilIdle();
    m_env.advanceBy(29.9);
    EXPECT_EQ(sent, 2500u) << "the body had not gone out whole";
    EXPECT_TRUE(m_service->requests().empty()) << "the service took the request up during its hold";
    m_env.advanceBy(0.1);
    ASSERT_TRUE(m_answer.has_value() && m_answer->ok());
    EXPECT_EQ(m_service->requests().size(), 1u);

    m_answer.reset();
    const auto call = send(request);
    m_env.runUntilIdle();
    // The idle run has already sent the body, so the cancel falls within the hold and not within
    // the upload.
    call->cancel();
    m_env.advanceBy(29);
    EXPECT_EQ(m_service->requests().size(), 1u) << "the service took the request up during its hold";
    // 29 and 1 make up the 30 seconds: the request reaches the service then, although nobody is
    // waiting for it any more.
    m_env.advanceBy(1);
    EXPECT_EQ(m_service->requests().size(), 2u) << "a request whose body had arrived was lost with its caller";
    EXPECT_FALSE(m_answer.has_value()) << "a cancelled call answered";
}

TEST_F(InProcessTransportTest, FailsTheNextNMatchingRequestsThenServes) {
    m_emulator->faults().failNext("/svc/echo", 2, 503, "4", R"({"error":"busy"})");
    std::vector<int> statuses;
    // "/svc/other" goes first to show that a request for another path does not use up the count of
    // 2.
    for (const char* path : {"/svc/other", "/svc/echo", "/svc/echo", "/svc/echo"}) {
        m_answer.reset();
        HttpRequest request;
        request.url = std::string("http://emulator.invalid") + path;
        send(request);
        m_env.runUntilIdle();
        ASSERT_TRUE(m_answer.has_value() && m_answer->ok());
        statuses.push_back(m_answer->value().status);
        // The second status belongs to the first failed request, so the scripted header and body
        // are checked there.
        if (statuses.size() == 2) {
            EXPECT_EQ(m_answer->value().headers.at("Retry-After"), "4");
            EXPECT_EQ(m_answer->value().body, R"({"error":"busy"})");
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 503, 503, 200}));
}

TEST_F(InProcessTransportTest, CutDroppedOrCancelledDownloadsLeaveTheTargetAsItWas) {
    // An earlier file sits at the target, so each round can show that a failed download neither
    // replaces nor removes it.
    std::ofstream(m_downloads / "blob.bin") << "previous";
    enum class Fault { Cut, Drop, Cancel };
    for (const Fault fault : {Fault::Cut, Fault::Drop, Fault::Cancel}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_answer.reset();
        // 2500 of 4000 bytes ends the body in the middle of the third chunk.
        if (fault == Fault::Cut) m_emulator->faults().cutBodyNext("/svc/blob", 1, 2500);
        if (fault == Fault::Drop) m_emulator->faults().dropNext("/svc/blob", 1);
        // The callback needs the handle that send returns, so it captures this variable by
        // reference. That works only if progress is reported after send has returned, during
        // runUntilIdle.
        std::shared_ptr<platform::net::HttpCall> call;
        HttpCallbacks callbacks;
        callbacks.downloadProgress = [&call, fault](std::uint64_t received, std::int64_t) {
            if (fault == Fault::Cancel && received == 2000) call->cancel();
        };
        call = send(download(), std::move(callbacks));
        m_env.runUntilIdle();

        // A cancelled call gets no completion at all. The other two end in errors whose codes tell
        // a body cut short from a connection that was dropped.
        if (fault == Fault::Cancel) {
            EXPECT_FALSE(m_answer.has_value());
        } else {
            ASSERT_TRUE(m_answer.has_value());
            ASSERT_FALSE(m_answer->ok());
            EXPECT_EQ(m_answer->error().code,
                      fault == Fault::Cut ? platform::net::kBodyIncomplete : platform::net::kTransportFailed);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_downloads)) names.push_back(entry.path().filename());
        // The target must be the only name in the folder: a partial file left behind would add a
        // second one.
        EXPECT_EQ(names, std::vector<std::string>{"blob.bin"});
        EXPECT_EQ(readFile(m_downloads / "blob.bin"), "previous");
    }
}

TEST_F(InProcessTransportTest, FollowsRedirectsWithoutTheToken) {
    HttpRequest request;
    request.url = "http://emulator.invalid/svc/moved";
    request.headers["Authorization"] = "Bearer secret";
    request.followRedirects = true;
    send(request);
    m_env.runUntilIdle();

    ASSERT_TRUE(m_answer.has_value() && m_answer->ok());
    EXPECT_EQ(m_answer->value().status, 200);
    const auto seen = m_service->requests();
    // Both hops are recorded. The Location is built on the request's own baseUrl, so the header
    // has to be gone even though the redirect stays on the same host.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/echo");
    EXPECT_EQ(seen[1].headers.count("Authorization"), 0u);
}

TEST_F(InProcessTransportTest, OtherHostsAreUnreachable) {
    // The second URL starts with the emulator's whole host name, so comparing only the beginning
    // of the URL would let it through.
    for (const char* url : {"https://api.dropboxapi.com/2/files/list_folder", "http://emulator.invalidator/svc/echo"}) {
        m_answer.reset();
        HttpRequest request;
        request.url = url;
        send(request);
        m_env.runUntilIdle();
        ASSERT_TRUE(m_answer.has_value());
        ASSERT_FALSE(m_answer->ok()) << url;
        EXPECT_EQ(m_answer->error().code, platform::net::kHostUnreachable);
    }
    // Neither request may reach the service, whatever error the caller was given.
    EXPECT_TRUE(m_service->requests().empty());
}

}  // namespace
