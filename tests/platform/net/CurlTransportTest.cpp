/*
 * Runs the curl transport against real local servers and checks what reaches the caller, the
 * service and the disk. The fixture mounts a recording service on an emulator, whose faults can
 * drop, cut, slow or hold an answer; small hand-made servers cover cancelling and connection
 * reuse. A test sends a request, then runs the event loop until the completion has stored an
 * answer or a time limit passes. Many tests also list the download folder afterwards, since a
 * failed transfer must leave nothing there.
 */
#include "platform/net/CurlTransport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cloud-emulator/EmulatorServer.h"
#include "cloud-emulator/RecordingService.h"
#include "platform/foundation/DeviceFaults.h"
#include "platform/net/GrowingFile.h"
#include "platform/net/RequestRunner.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using cloud_emulator::EmulatorServer;
using platform::foundation::Result;
using platform::foundation::Seconds;
using platform::net::CurlTransport;
using platform::net::HttpCallbacks;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using velt::testing::RecordingService;

// An upper limit, not a delay: a wait ends as soon as its condition holds. It has to stay above
// the holds and lowered limits the tests set, the longest of which is 5 seconds.
constexpr Seconds kWait{10};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Without the i / 251 term the bytes would repeat every 256, and a block written at the wrong
    // offset could go unnoticed when contents are compared.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Everything in `folder`, so that a test can tell that no partial file was left behind.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted to let tests compare them with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in the order declared and destroyed in reverse. The blob's path and bytes must
// exist before the constructor writes them, and the service and emulator before the server that
// uses them. The transport comes last, so it goes first, while the server is still there.
class CurlTransportTest : public ::testing::Test {
protected:
    CurlTransportTest() {
        std::filesystem::create_directories(m_downloads);
        std::ofstream(m_blob, std::ios::binary) << m_blobBytes;
        m_emulator->mount("/svc", m_service);
        // Port 0 lets the system pick a free one, so tests build their addresses from baseUrl().
        // ASSERT_* can't be used in a constructor, hence EXPECT_TRUE.
        EXPECT_TRUE(m_server.start(0).ok());
    }

    // Paths arrive without the "/svc" they were mounted under. It reads only the blob's path and
    // bytes, which are set before the server starts and not changed afterwards. Any path it
    // doesn't know gets a 404, which some tests rely on.
    EmulatorResponse answer(const EmulatorRequest& request) {
        if (request.path == "/blob") {
            EmulatorResponse response;
            response.headers["Content-Type"] = "application/octet-stream";
            response.bodyFile = m_blob;
            return response;
        }
        if (request.path == "/upload") {
            // A request's body is either held in memory or stored in a file, so both places have
            // to be looked at. The answer is the number of bytes that arrived, which lets a test
            // check an upload's size from the reply alone.
            const std::string body = request.bodyFile.empty() ? request.body : readFile(request.bodyFile);
            return EmulatorResponse::json(200, std::to_string(body.size()) + "");
        }
        if (request.path == "/upload-of-blob") {
            const std::string body = request.bodyFile.empty() ? request.body : readFile(request.bodyFile);
            // The verdict is a JSON string, so the quotes are part of the body that the caller
            // compares.
            return EmulatorResponse::json(200, body == m_blobBytes ? "\"same\"" : "\"different\"");
        }
        return EmulatorResponse::json(404, "{}");
    }

    // Sends `request` without waiting; its answer lands in `answer`.
    std::shared_ptr<platform::net::HttpCall> start(HttpRequest request, std::optional<Result<HttpResponse>>& answer,
                                                   HttpCallbacks callbacks = {}) {
        // Replaces any completion the caller had set. It writes through a reference, so `answer`
        // has to stay where it is until the completion has run.
        callbacks.completion = [&answer](Result<HttpResponse> r) { answer.emplace(std::move(r)); };
        return m_transport.send(std::move(request), std::move(callbacks));
    }

    // Sends and then runs the loop until the answer is in. When the time limit passes first, the
    // result is an empty optional, which is why callers check has_value() before they look at the
    // Result inside.
    std::optional<Result<HttpResponse>> run(HttpRequest request, HttpCallbacks callbacks = {}) {
        std::optional<Result<HttpResponse>> answer;
        auto call = start(std::move(request), answer, std::move(callbacks));
        m_env.loop().runUntil([&answer] { return answer.has_value(); }, kWait);
        return answer;
    }

    velt::testing::TestEnvironment m_env;
    std::filesystem::path m_blob = m_env.root() / "blob.bin";
    // 3145745 bytes: the odd 17 keeps the size from being a multiple of a power-of-two buffer, so
    // the last piece is a short one.
    std::string m_blobBytes = pattern(3 * 1024 * 1024 + 17);
    std::filesystem::path m_downloads = m_env.root() / "downloads";
    std::shared_ptr<CloudEmulator> m_emulator = std::make_shared<CloudEmulator>(m_env.root() / "clouds");
    std::shared_ptr<RecordingService> m_service =
        std::make_shared<RecordingService>([this](const EmulatorRequest& r) { return answer(r); });
    EmulatorServer m_server{m_emulator, m_env.root() / "spool"};
    CurlTransport m_transport;
};

TEST_F(CurlTransportTest, DownloadsBesideAFileUnderTheTargetsNameWithProgress) {
    std::ofstream(m_downloads / "blob.bin") << "old contents";
    HttpRequest request;
    request.method = "POST";
    request.url = m_server.baseUrl() + "/svc/blob";
    request.responseFile = m_downloads / "blob.bin";
    std::uint64_t lastReceived = 0;
    std::int64_t lastTotal = 0;
    HttpCallbacks callbacks;
    callbacks.downloadProgress = [&](std::uint64_t received, std::int64_t total) {
        // Counts may repeat but must not go back.
        EXPECT_GE(received, lastReceived);
        lastReceived = received;
        lastTotal = total;
    };

    const auto answer = run(std::move(request), std::move(callbacks));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_EQ(answer->value().status, 200);
    EXPECT_EQ(answer->value().bodyBytes, m_blobBytes.size());
    // The body went to the file, so it must not be held in memory as well.
    EXPECT_TRUE(answer->value().body.empty());
    // A file under the target's name stays: the body takes a free name beside it, which the answer tells.
    EXPECT_EQ(readFile(m_downloads / "blob.bin"), "old contents");
    EXPECT_EQ(answer->value().storedAt, m_downloads / "blob (2).bin");
    EXPECT_EQ(readFile(m_downloads / "blob (2).bin"), m_blobBytes);
    // Exactly two entries: the untouched file and the finished one, with no partial file beside
    // them.
    EXPECT_EQ(entries(m_downloads), (std::vector<std::string>{"blob (2).bin", "blob.bin"}));
    // Waits for the last count if it hasn't been told yet. The result is ignored because the
    // checks below report the actual numbers if it never comes.
    m_env.loop().runUntil([&] { return lastReceived == m_blobBytes.size(); }, kWait);
    EXPECT_EQ(lastReceived, m_blobBytes.size());
    EXPECT_EQ(lastTotal, static_cast<std::int64_t>(m_blobBytes.size()));
}

TEST_F(CurlTransportTest, ErrorAnswersStayInMemoryAndLeaveTheTargetAlone) {
    HttpRequest request;
    request.url = m_server.baseUrl() + "/svc/missing";
    request.responseFile = m_downloads / "missing.bin";
    HttpCallbacks callbacks;
    // The error's page is none of the file asked for: no byte of it is reported as arrived.
    callbacks.downloadProgress = [](std::uint64_t received, std::int64_t) { ADD_FAILURE() << received << " bytes claimed"; };
    const auto answer = run(std::move(request), std::move(callbacks));
    ASSERT_TRUE(answer.has_value() && answer->ok());
    EXPECT_EQ(answer->value().status, 404);
    EXPECT_EQ(answer->value().body, "{}");
    EXPECT_TRUE(entries(m_downloads).empty());
}

TEST_F(CurlTransportTest, CutOrDroppedBodyIsAnErrorAndLeavesNoFile) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "cut");
        if (drop) {
            m_emulator->faults().dropNext("/svc/blob", 1);
        } else {
            // The body stops far short of its 3145745 bytes, so it must be taken as broken and not
            // as a short but complete file.
            m_emulator->faults().cutBodyNext("/svc/blob", 1, 1000);
        }
        HttpRequest request;
        request.url = m_server.baseUrl() + "/svc/blob";
        request.responseFile = m_downloads / "blob.bin";
        const auto answer = run(std::move(request));
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().domain, platform::net::kHttpTransportErrorDomain);
        // Checked in each round, so a file left by the cut body would also show before the drop is
        // tried.
        EXPECT_TRUE(entries(m_downloads).empty());
    }
}

// A line that crawls below the slowest speed a person waits on ends with a reason, leaving no file.
// (The limit is lowered to two seconds here; the program's is a minute.)
TEST_F(CurlTransportTest, ATransferSlowerThanTheSlowestSpeedForItsTimeEndsAndSaysSo) {
    // The limits are given when a transport is made, so this test needs one of its own instead of
    // the fixture's.
    CurlTransport crawling(platform::net::CurlOptions{.slowestSpeed = 1024, .slowTime = platform::foundation::Seconds(2)});
    m_emulator->faults().trickleNext("/svc/blob", 1, 200);
    HttpRequest request;
    request.url = m_server.baseUrl() + "/svc/blob";
    request.responseFile = m_downloads / "blob.bin";
    std::optional<Result<HttpResponse>> answer;
    HttpCallbacks callbacks;
    callbacks.completion = [&answer](Result<HttpResponse> r) { answer.emplace(std::move(r)); };
    auto call = crawling.send(std::move(request), std::move(callbacks));
    m_env.loop().runUntil([&answer] { return answer.has_value(); }, kWait);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, platform::net::kTooSlow);
    // The text is built from the options in force: 1024 reads as "1 KB" and the slow time as "2
    // seconds".
    EXPECT_EQ(answer->error().message, "The transfer was stopped: it moved less than 1 KB a second for 2 seconds.");
    EXPECT_TRUE(entries(m_downloads).empty());
}

// A service that works on what it was sent before it answers (a large copy, move or delete) moves no
// bytes meanwhile: that is no crawling line, and the answer is waited for past the slow time, with a
// body sent or without. (The slow time is lowered to one second here, the service's work to 2.5.)
TEST_F(CurlTransportTest, AnAnswerTheServiceGivesOnlyAfterWorkingIsWaitedForPastTheSlowTime) {
    CurlTransport patient(platform::net::CurlOptions{.slowestSpeed = 1024, .slowTime = platform::foundation::Seconds(1)});
    for (const std::string body : {"", "{\"from_path\": \"/big\", \"to_path\": \"/big copy\"}"}) {
        SCOPED_TRACE(body.empty() ? "without a body" : "with a body");
        // The hold of 2.5 seconds is more than twice the slow time, so a speed limit that also
        // counted the silent wait would have ended the request.
        m_emulator->faults().holdNext("/svc/upload", 1, 2.5);
        HttpRequest request;
        request.method = "POST";
        request.url = m_server.baseUrl() + "/svc/upload";
        request.body = body;
        std::optional<Result<HttpResponse>> answer;
        HttpCallbacks callbacks;
        callbacks.completion = [&answer](Result<HttpResponse> r) { answer.emplace(std::move(r)); };
        auto call = patient.send(std::move(request), std::move(callbacks));
        m_env.loop().runUntil([&answer] { return answer.has_value(); }, kWait);
        ASSERT_TRUE(answer.has_value());
        ASSERT_TRUE(answer->ok()) << answer->error().message;
        EXPECT_EQ(answer->value().status, 200);
        // The reply is the size received, "0" in the first round and "45" in the second, so the
        // body went out whole before the wait.
        EXPECT_EQ(answer->value().body, std::to_string(body.size()));
    }
}

TEST_F(CurlTransportTest, AnAnswerThatNeverBeginsEndsTheRequestAfterTheLongestWait) {
    // The slow time of 60 seconds is longer than the test waits, so only the 2-second answer limit
    // can end this request. The service's hold of 5 seconds outlasts that limit.
    CurlTransport impatient(platform::net::CurlOptions{.slowestSpeed = 1024,
                                                      .slowTime = platform::foundation::Seconds(60),
                                                      .longestAnswerWait = platform::foundation::Seconds(2)});
    m_emulator->faults().holdNext("/svc/upload", 1, 5);
    HttpRequest request;
    request.method = "POST";
    request.url = m_server.baseUrl() + "/svc/upload";
    request.body = "{}";
    std::optional<Result<HttpResponse>> answer;
    HttpCallbacks callbacks;
    callbacks.completion = [&answer](Result<HttpResponse> r) { answer.emplace(std::move(r)); };
    auto call = impatient.send(std::move(request), std::move(callbacks));
    m_env.loop().runUntil([&answer] { return answer.has_value(); }, kWait);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, platform::net::kTooSlow);
    EXPECT_EQ(answer->error().message, "The service gave no answer within 2 seconds.");
    // Lets the held request go, so that it isn't still waiting when the fixture takes the server
    // down.
    m_emulator->faults().release("/svc/upload");
}

TEST_F(CurlTransportTest, UploadsARangeOfAFileWithProgress) {
    const auto source = m_env.root() / "source.bin";
    const std::string bytes = pattern(2 * 1024 * 1024);
    std::ofstream(source, std::ios::binary) << bytes;
    HttpRequest request;
    request.method = "PUT";
    request.url = m_server.baseUrl() + "/svc/upload";
    request.headers["Content-Type"] = "application/octet-stream";
    request.bodyFile = source;
    // The range runs from byte 1000 up to 1501000 of a 2097152-byte file. It touches neither end,
    // so ignoring the offset or the length would change the size received.
    request.bodyFileOffset = 1000;
    request.bodyFileLength = 1500000;
    std::uint64_t lastSent = 0;
    HttpCallbacks callbacks;
    callbacks.uploadProgress = [&lastSent](std::uint64_t sent, std::int64_t total) {
        // The total is the length of the range, not the size of the file.
        EXPECT_EQ(total, 1500000);
        lastSent = sent;
    };

    const auto answer = run(std::move(request), std::move(callbacks));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_EQ(answer->value().body, "1500000");
    const auto seen = m_service->requests();
    // One recorded request shows that the range went out in a single attempt.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    m_env.loop().runUntil([&] { return lastSent == 1500000; }, kWait);
    EXPECT_EQ(lastSent, 1500000u);
}

// However soon a transfer ends, the last counts it moved are told, and before its answer.
TEST_F(CurlTransportTest, TheLastCountsAreToldBeforeTheAnswer) {
    struct Case {
        const char* what;
        std::string path;
        std::size_t bodySize;
        std::uint64_t expectedSent, expectedReceived;  // the answer's body counts as received
    };
    // The received count for an upload is the length of the reply's text: "1024" is 4 bytes and
    // "2097152" is 7. The download sends no body, so its sent count stays 0.
    const std::vector<Case> cases = {
        {"a small upload", "/svc/upload", 1024, 1024, std::string("1024").size()},
        {"a large upload", "/svc/upload", 2 * 1024 * 1024, 2 * 1024 * 1024, std::string("2097152").size()},
        {"a download", "/svc/blob", 0, 0, m_blobBytes.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest request;
        request.method = c.bodySize > 0 ? "PUT" : "POST";
        request.url = m_server.baseUrl() + c.path;
        request.body = pattern(c.bodySize);
        std::uint64_t sent = 0, received = 0;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> toldAtAnswer;
        HttpCallbacks callbacks;
        callbacks.uploadProgress = [&sent](std::uint64_t now, std::int64_t) { sent = now; };
        callbacks.downloadProgress = [&received](std::uint64_t now, std::int64_t) { received = now; };
        callbacks.completion = [&](Result<HttpResponse> answer) {
            EXPECT_TRUE(answer.ok());
            // The counts are copied inside the completion. Reading them after the wait would also
            // accept progress that was told too late.
            toldAtAnswer.emplace(sent, received);
        };
        const auto call = m_transport.send(std::move(request), std::move(callbacks));
        ASSERT_TRUE(m_env.loop().runUntil([&] { return toldAtAnswer.has_value(); }, kWait));
        EXPECT_EQ(toldAtAnswer->first, c.expectedSent);
        EXPECT_EQ(toldAtAnswer->second, c.expectedReceived);
    }
}

// A body file that can't be read, when the request opens it or while its bytes go out, fails the
// request as this device's fault with its errno (the person is told that, not that the line is down);
// a file gone before the request is the same. Nothing is answered as sent.
TEST_F(CurlTransportTest, ABodyFileThatCantBeReadIsTheDevicesFaultWithItsErrno) {
    const auto source = m_env.root() / "body.bin";
    std::ofstream(source, std::ios::binary) << pattern(2 * 1024 * 1024);
    // The number of reads picks the moment of failure: 0 fails the first read, 2 lets two through
    // and fails the third, and -1 installs no fault, so the missing file itself gives ENOENT.
    const struct {
        const char* when;
        int readsBeforeFailing;
        std::filesystem::path file;
        int code;
    } cases[] = {
        {"as it is opened", 0, source, EIO},
        {"while its bytes go out", 2, source, EIO},
        {"gone before the request", -1, m_env.root() / "gone.bin", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // The counter is atomic and shared because the hook may run on a transfer's thread while
        // the test reads the count afterwards.
        auto reads = std::make_shared<std::atomic<int>>(0);
        if (c.readsBeforeFailing >= 0) {
            platform::foundation::DeviceFaults::install([&c, reads](platform::foundation::DeviceCall call, const std::filesystem::path& path) {
                // Returning 0 lets the call go ahead. Other device calls and other files pass
                // through, so nothing but the body file is disturbed.
                if (call != platform::foundation::DeviceCall::ReadFile || path != c.file) return 0;
                // fetch_add gives the value before adding. With a limit of 2, the reads numbered 0
                // and 1 pass and number 2 gets EIO.
                return reads->fetch_add(1) < c.readsBeforeFailing ? 0 : c.code;
            });
        }
        HttpRequest request;
        request.method = "PUT";
        request.url = m_server.baseUrl() + "/svc/upload";
        request.headers["Content-Type"] = "application/octet-stream";
        request.bodyFile = c.file;
        const auto answer = run(std::move(request), {});
        // Removed before the first assertion that could leave the test, because the hook refers to
        // this loop's case and would otherwise stay installed for later tests.
        platform::foundation::DeviceFaults::install({});
        ASSERT_TRUE(answer.has_value());
        if (answer->ok()) {
            ADD_FAILURE() << "an unreadable body was answered as sent";
            // A successful result has no error to inspect, so the checks below are skipped for
            // this case.
            continue;
        }
        EXPECT_EQ(answer->error().domain, platform::net::kHttpTransportErrorDomain);
        EXPECT_EQ(answer->error().code, platform::net::kLocalFileFailed);
        EXPECT_EQ(answer->error().systemCode, c.code);
        // More reads than were allowed through means the failing read was reached after some of
        // the body had been read.
        if (c.readsBeforeFailing > 0) EXPECT_GT(reads->load(), c.readsBeforeFailing) << "the failure came before the body went";
    }
}

// A download into a followed file feeds an upload from it while it arrives; the upload ends only once
// the content is declared complete, and fails when the download does.
TEST_F(CurlTransportTest, AnUploadFollowsADownloadIntoTheSameFile) {
    for (const bool downloadCut : {false, true}) {
        SCOPED_TRACE(downloadCut ? "download cut" : "download whole");
        // Both rounds use the same name, so the first round's file is cleared away before a new
        // one is created.
        std::filesystem::remove(m_downloads / "relay");
        auto made = platform::net::GrowingFile::create(m_downloads / "relay");
        ASSERT_TRUE(made.ok());
        const auto relay = made.value();
        if (downloadCut) m_emulator->faults().cutBodyNext("/svc/blob", 1, 2 * 1024 * 1024);

        HttpRequest download;
        download.url = m_server.baseUrl() + "/svc/blob";
        // Nothing but the path ties the requests to the growing file: the download writes to
        // relay->path() and the upload names the same path as its body.
        download.responseFile = relay->path();
        std::optional<Result<HttpResponse>> downloaded;
        auto downloadCall = start(std::move(download), downloaded);
        // Also ends if the download finishes early, so a failure shows up at once instead of after
        // the full wait. The comparison below then fails on an empty length, since an empty
        // optional equals no size.
        ASSERT_TRUE(m_env.loop().runUntil([&] { return relay->length().has_value() || downloaded; }, kWait));
        ASSERT_EQ(relay->length(), m_blobBytes.size()) << "the size is known once the answer begins";

        HttpRequest upload;
        upload.method = "PUT";
        upload.url = m_server.baseUrl() + "/svc/upload-of-blob";
        upload.bodyFile = relay->path();
        std::optional<Result<HttpResponse>> uploaded;
        auto uploadCall = start(std::move(upload), uploaded);

        ASSERT_TRUE(m_env.loop().runUntil([&] { return downloaded.has_value(); }, kWait));
        EXPECT_EQ(downloaded->ok(), !downloadCut);
        // Runs the loop for 0.2 seconds more to give a premature end the chance to show. By now
        // the download is over in both rounds, so a finished download alone must not finish the
        // upload.
        m_env.loop().runUntil([&] { return uploaded.has_value(); }, Seconds(0.2));
        EXPECT_FALSE(uploaded) << "the upload ended before the content was declared complete";
        // The test, not the download, settles how the content ends. The upload is released only by
        // this fail() or complete().
        if (downloadCut) relay->fail({"test", 1, "the download failed"});
        else EXPECT_TRUE(relay->complete().ok());
        ASSERT_TRUE(m_env.loop().runUntil([&] { return uploaded.has_value(); }, kWait));
        if (downloadCut) {
            EXPECT_FALSE(uploaded->ok());
        } else {
            ASSERT_TRUE(uploaded->ok()) << uploaded->error().message;
            // The service compared every byte with the blob, so this shows that following the file
            // lost and reordered nothing.
            EXPECT_EQ(uploaded->value().body, "\"same\"");
        }
    }
}

TEST_F(CurlTransportTest, AnnouncesAnEmptyBodyWithAZeroLength) {
    for (const char* method : {"PUT", "DELETE", "PATCH", "POST"}) {
        HttpRequest request;
        request.method = method;
        request.url = m_server.baseUrl() + "/svc/empty";
        request.headers["Content-Range"] = "bytes */4096";
        const auto answer = run(std::move(request));
        // The service has no handler for this path and answers 404. That is still an answer, so
        // ok() holds, and the headers are what is being tested.
        ASSERT_TRUE(answer && answer->ok()) << method;
        // Taken as a copy, so it doesn't depend on how long the list returned by requests() lives.
        const EmulatorRequest seen = m_service->requests().back();
        EXPECT_EQ(seen.method, method);
        // Asserted first because at() throws when the header is absent.
        ASSERT_TRUE(seen.headers.contains("Content-Length")) << method;
        EXPECT_EQ(seen.headers.at("Content-Length"), "0") << method;
        // curl adds a form content type to a POST by itself unless told not to, so its absence has
        // to be checked.
        EXPECT_FALSE(seen.headers.contains("Content-Type")) << method;
    }
}

TEST_F(CurlTransportTest, ARefusedConnectionSaysTheHostIsOutOfReach) {
    // Read while the server still runs. Once it is stopped nothing listens on the port, and the
    // loopback address refuses the connection straight away.
    const int port = m_server.port();
    m_server.stop();
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/svc/blob";
    const auto answer = run(std::move(request));
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, platform::net::kHostUnreachable);
    EXPECT_TRUE(platform::net::isNetworkDown(answer->error()));
}

// A server whose body trickles until the test lets it go, so that a cancel lands mid-transfer.
class TricklingServer {
public:
    TricklingServer() {
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(10 * 1024 * 1024, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The first call, at offset 0, sends 64 KiB of the 10 MiB
                                         // announced. The next one blocks until the destructor
                                         // releases it or 10 seconds pass, then returns false to
                                         // break the body off, so the download can never complete.
                                         if (offset > 0) {
                                             std::unique_lock lock(m_mutex);
                                             m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_release; });
                                             return false;
                                         }
                                         const std::string chunk(64 * 1024, 'x');
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The port is bound before this thread starts, so url() is already right. The loop below
        // waits until the server really runs, since stopping it earlier could miss it.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TricklingServer() {
        {
            // The flag is set under the mutex so that a provider between its check and its wait
            // can't miss the notification. It has to come before the join, which would otherwise
            // sit out the provider's 10 seconds.
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/slow"; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex.
    bool m_release = false;
};

TEST_F(CurlTransportTest, CancelMidTransferAnswersNothingAndLeavesNoFile) {
    TricklingServer server;
    HttpRequest request;
    request.url = server.url();
    request.responseFile = m_downloads / "slow.bin";
    bool completed = false;
    bool progressed = false;
    HttpCallbacks callbacks;
    callbacks.completion = [&completed](Result<HttpResponse>) { completed = true; };
    // Declared ahead of the callback that captures it by reference and assigned when send()
    // returns. The loop isn't run until after that, so the pointer is set by the time progress is
    // told.
    std::shared_ptr<platform::net::HttpCall> call;
    callbacks.downloadProgress = [&](std::uint64_t, std::int64_t) {
        progressed = true;
        call->cancel();
    };
    call = m_transport.send(std::move(request), std::move(callbacks));

    ASSERT_TRUE(m_env.loop().runUntil([&progressed] { return progressed; }, kWait));
    // The partial file is removed in the transfer's own time after the cancel, so the folder is
    // polled instead of being checked at once.
    EXPECT_TRUE(m_env.loop().runUntil([this] { return entries(m_downloads).empty(); }, kWait));
    // The condition is never true, so the loop runs for the full 0.2 seconds and a completion
    // still on its way would be delivered and caught.
    m_env.loop().runUntil([] { return false; }, Seconds(0.2));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(entries(m_downloads).empty());
}

// The program ends while a transfer is on its way, asked for through the retrying runner as the
// clients do. Its answer could only be refused now, on the transfer's own thread: the loop's end lets
// go at once of the callbacks and of what they keep alive (a screen, in the program), though the
// caller still holds the call and never cancels it, and the transfer stops without leaving a file.
TEST_F(CurlTransportTest, TheLoopsEndLetsGoOfACallStillOnItsWay) {
    TricklingServer server;
    platform::net::RequestRunner runner(std::make_shared<CurlTransport>());
    HttpRequest request;
    request.url = server.url();
    request.responseFile = m_downloads / "slow.bin";
    // Stands for whatever a callback keeps alive. The completion holds a copy, so the weak pointer
    // tells when the callbacks themselves have been destroyed.
    auto kept = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = kept;
    bool completed = false;
    bool progressed = false;
    HttpCallbacks callbacks;
    callbacks.completion = [kept, &completed](Result<HttpResponse>) { completed = true; };
    callbacks.downloadProgress = [&progressed](std::uint64_t, std::int64_t) { progressed = true; };
    // Drops the test's own reference. From here on only the callbacks keep the value alive, which
    // is what makes the check on `watched` meaningful.
    kept.reset();
    const auto call = runner.send(std::move(request), std::move(callbacks));
    ASSERT_TRUE(m_env.loop().runUntil([&progressed] { return progressed; }, kWait));

    m_env.loop().shutDown();
    // Checked with no wait in between, because the callbacks must be gone when shutDown() returns.
    // Removing the file may take longer and is polled for below.
    EXPECT_TRUE(watched.expired()) << "the callbacks outlived the loop";
    EXPECT_TRUE(m_env.loop().runUntil([this] { return entries(m_downloads).empty(); }, kWait));
    EXPECT_FALSE(completed);
}

// Answers each request with the client port it came from, and closes a connection after two.
class PortEchoServer {
public:
    PortEchoServer() {
        // After its second answer the server closes the connection, which forces the third request
        // in the test onto a new one.
        m_server.set_keep_alive_max_count(2);
        m_server.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            // Connections open at the same time from one client address to this server have
            // different client ports, so equal ports mean that a connection was reused.
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PortEchoServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/port"; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST_F(CurlTransportTest, LaterRequestsReuseTheKeptConnectionAndANewOneFollowsAClose) {
    PortEchoServer server;
    std::vector<std::string> ports;
    // The requests run strictly one after another, so each can find the connection the last one
    // left. The ports expected are A, A, B, B.
    for (int i = 0; i < 4; ++i) {
        HttpRequest request;
        request.url = server.url();
        const auto answer = run(std::move(request));
        ASSERT_TRUE(answer && answer->ok()) << "request " << i;
        ports.push_back(answer->value().body);
    }
    EXPECT_EQ(ports[0], ports[1]);
    // The server closed the first connection after two requests: the third must not be lost to it.
    EXPECT_NE(ports[1], ports[2]);
    EXPECT_EQ(ports[2], ports[3]);
}

// Answers each request with the client port it came from, once `together` requests have arrived, so
// that each group of that many is under way at once, each on a connection of its own.
class GroupingServer {
public:
    explicit GroupingServer(int together) : m_together(together) {
        // A handler holds its thread while it waits for its group, so the pool needs at least
        // `together` threads. With fewer, the last requests would queue behind the waiting ones
        // until the time limit.
        m_server.new_task_queue = [together] { return new httplib::ThreadPool(static_cast<std::size_t>(together) + 2); };
        m_server.Get("/port", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            // Arrivals 0 to 7 make group 0 and 8 to 15 group 1 when 8 go together. Group 0 is let
            // go once 8 have arrived and group 1 once 16 have.
            const int group = m_arrived++ / m_together;
            m_changed.notify_all();
            // Waiting gives up the lock, which lets the other handlers count themselves in. The
            // 10-second limit keeps a group that never fills from blocking for good.
            m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_arrived >= (group + 1) * m_together; });
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GroupingServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/port"; }

private:
    const int m_together;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A sync keeps 8 requests under way: once they are answered, every connection they held stays kept,
// so the next 8 open none.
TEST_F(CurlTransportTest, EveryConnectionOfRequestsUnderWayTogetherStaysKept) {
    constexpr int kTogether = 8;
    GroupingServer server(kTogether);
    // Gone before the server, so that its kept connections close rather than keep the server's threads.
    CurlTransport transport;
    std::set<std::string> firstPorts;
    for (int group = 0; group < 2; ++group) {
        // Sized once and never grown, because each completion holds a reference to its element and
        // growing the vector would move them.
        std::vector<std::optional<Result<HttpResponse>>> answers(kTogether);
        std::vector<std::shared_ptr<platform::net::HttpCall>> calls;
        for (auto& answer : answers) {
            HttpRequest request;
            request.url = server.url();
            HttpCallbacks callbacks;
            callbacks.completion = [&answer](Result<HttpResponse> r) { answer.emplace(std::move(r)); };
            calls.push_back(transport.send(std::move(request), std::move(callbacks)));
        }
        ASSERT_TRUE(m_env.loop().runUntil(
            [&answers] { return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); }); },
            kWait));
        std::set<std::string> ports;
        for (const auto& answer : answers) {
            ASSERT_TRUE(answer->ok()) << answer->error().message;
            ports.insert(answer->value().body);
        }
        // Eight different ports prove eight connections at once. Without this, fewer connections
        // used in turn could also give the same set in both rounds.
        ASSERT_EQ(ports.size(), static_cast<std::size_t>(kTogether)) << "group " << group << " was not under way at once";
        if (group == 0) firstPorts = ports;
        else EXPECT_EQ(ports, firstPorts) << "a kept connection was closed and a new one opened";
    }
}

// Speaks HTTP/1.1 by hand over one kept-alive connection at a time: its first request on a
// connection is answered and the connection kept; the second gets the start of a status line and then
// a reset, as a service does that drops an idle connection just as a request arrives on it.
class ResettingServer {
public:
    ResettingServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind() picks a free one; getsockname() then reads it back.
        // The socket listens before the thread starts, so an early connection waits in the queue.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ResettingServer() {
        // Set before the listener is shut down, so that the accept() this wakes finds the flag and
        // leaves the loop. The thread is joined before the listener is closed, as it may still be
        // using the descriptor.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        // The connection being served waits for a next request that will not come.
        ::shutdown(m_current, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/list"; }
    int connections() const { return m_connections; }

private:
    // Reads up to the blank line that ends the headers and parses nothing. A body is left unread,
    // so the "{}" of one request becomes the start of the next head, which still ends at its blank
    // line. Returns false when the connection is closed, reset or shut down.
    static bool readRequest(int connection) {
        std::string head;
        char byte = 0;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (::recv(connection, &byte, 1, 0) != 1) return false;
            head += byte;
        }
        return true;
    }
    void serve() {
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0 || m_stopping) {
                if (connection >= 0) ::close(connection);
                return;
            }
            m_current = connection;
            ++m_connections;
            for (int request = 0; readRequest(connection); ++request) {
                if (request == 1) {
                    // Stops inside the status code, so the client has begun to receive an answer
                    // but has none it can use.
                    const std::string start = "HTTP/1.1 2";
                    ::send(connection, start.data(), start.size(), MSG_NOSIGNAL);
                    // Lingering for zero seconds makes close() send a reset instead of an orderly
                    // end.
                    const linger abort{1, 0};
                    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    break;
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            // Cleared before the descriptor is closed, since its number may be reused and the
            // destructor would then shut down something else.
            m_current = -1;
            ::close(connection);
        }
    }

    int m_listener = -1;
    // Written by the serving thread and read from the test's thread, as is the connection count.
    std::atomic<int> m_current{-1};
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

TEST_F(CurlTransportTest, AReadOnlyRequestWhoseKeptConnectionIsResetGoesOnANewOne) {
    ResettingServer server;
    // The fixture owns the transport, so the shared pointer gets a deleter that does nothing.
    auto runner = std::make_shared<platform::net::RequestRunner>(
        std::shared_ptr<platform::net::HttpTransport>(&m_transport, [](auto*) {}), platform::net::RetryPolicy{});
    std::vector<std::optional<Result<HttpResponse>>> answers(2);
    for (auto& answer : answers) {
        // A listing: a POST with a body that only asks.
        HttpRequest request;
        request.method = "POST";
        request.body = "{}";
        // Marks the POST as one that may be repeated; the method alone wouldn't tell that it
        // changes nothing.
        request.readOnly = true;
        request.url = server.url();
        HttpCallbacks callbacks;
        callbacks.completion = [&answer](Result<HttpResponse> r) { answer.emplace(std::move(r)); };
        auto call = runner->send(std::move(request), std::move(callbacks));
        m_env.loop().runUntil([&answer] { return answer.has_value(); }, kWait);
        ASSERT_TRUE(answer.has_value());
        ASSERT_TRUE(answer->ok()) << answer->error().message;
        EXPECT_EQ(answer->value().body, "ok");
    }
    // The second listing went out again on a connection of its own (curl may have opened one more
    // itself before it gave up on sending the body again).
    EXPECT_GE(server.connections(), 2);
}

}  // namespace
