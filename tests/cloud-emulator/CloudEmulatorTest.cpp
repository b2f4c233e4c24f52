/*
 * Drives the cloud emulator directly, with requests built by hand and no network between. The
 * tests cover how a request finds its mounted service, how a delete sent without its version
 * condition is reported as a test failure, and how scripted faults are queued, used up and
 * released. Faults are queued first and then taken by request path, and what a take hands out is
 * gone from the queue.
 */
#include "cloud-emulator/CloudEmulator.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>

#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/GraphService.h"
#include "cloud-emulator/RecordingService.h"
#include "cloud-emulator/StandardServices.h"
#include "platform/foundation/Json.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using velt::testing::RecordingService;

TEST(CloudEmulatorTest, RoutesByLongestPrefixAndStripsIt) {
    velt::testing::TestEnvironment env;
    CloudEmulator emulator(env.root() / "clouds");
    // Each service answers with its own name, so the body of a response tells which mount the
    // request reached.
    const auto answerWith = [](std::string name) {
        return std::make_shared<RecordingService>([name](const EmulatorRequest&) { return EmulatorResponse::json(200, name); });
    };
    auto outer = answerWith("outer");
    auto inner = answerWith("inner");
    emulator.mount("/a", outer);
    emulator.mount("/a/b", inner);

    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    // A prefix matches whole path segments only: /a/bc belongs to /a and not to /a/b, and /ab
    // belongs to neither and gets 404.
    const Case cases[] = {
        {"/a/x", 200, "outer"}, {"/a/b/y", 200, "inner"}, {"/a/bc", 200, "outer"}, {"/a", 200, "outer"},
        {"/ab", 404, nullptr},  {"/", 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EmulatorRequest request;
        request.path = c.path;
        request.baseUrl = "http://127.0.0.1:9";
        const auto response = emulator.handle(request);
        EXPECT_EQ(response.status, c.status);
        if (c.body) { EXPECT_EQ(response.body, c.body); }
    }
    // Only /a/b/y reached the inner service. The prefix taken off the path is added to the base
    // URL, so the two together still spell the full address.
    const auto seen = inner->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/y");
    EXPECT_EQ(seen[0].baseUrl, "http://127.0.0.1:9/a/b");
    // The last request to reach outer was /a itself: nothing is left once the prefix is off, and
    // the service sees / rather than an empty path.
    EXPECT_EQ(outer->requests().back().path, "/");
    EXPECT_TRUE(std::filesystem::is_directory(emulator.serviceRoot("dropbox")));
    EXPECT_EQ(emulator.serviceRoot("dropbox"), env.root() / "clouds" / "dropbox");
}

// A test's world in which a file is stored on an emulated service and then deleted, with or without the
// version condition the service offers: Dropbox's parent_rev, Graph's If-Match.
void deleteAStoredFile(bool onGraph, bool conditioned) {
    // The environment and the emulator live and die inside this call, so a failure raised as late
    // as their teardown still falls within the EXPECT_NONFATAL_FAILURE around it.
    velt::testing::TestEnvironment env;
    CloudEmulator emulator(env.root() / "clouds");
    const auto services = cloud_emulator::mountStandardServices(emulator);
    const auto send = [&emulator](std::string method, std::string path, cloud_emulator::Headers headers, std::string body) {
        EmulatorRequest request;
        request.method = std::move(method);
        request.path = std::move(path);
        request.baseUrl = "http://127.0.0.1:9";
        request.headers = std::move(headers);
        request.body = std::move(body);
        const auto response = emulator.handle(request);
        EXPECT_EQ(response.status / 100, 2) << request.path << ": " << response.body;
        return platform::foundation::parseJson(response.body);
    };
    if (onGraph) {
        const cloud_emulator::Headers signedIn{{"Authorization", "Bearer " + services.graph->issueTokens().value().accessToken}};
        const auto stored = send("PUT", "/graph/v1.0/me/drive/root:/a.txt:/content", signedIn, "one");
        auto headers = signedIn;
        // The condition is the tag the upload answered with, so it matches the stored version and
        // the delete goes through.
        if (conditioned) headers["If-Match"] = stored["eTag"];
        send("DELETE", "/graph/v1.0/me/drive/items/" + stored["id"].get<std::string>(), headers, "");
    } else {
        const cloud_emulator::Headers signedIn{{"Authorization", "Bearer " + services.dropbox->issueTokens().first}};
        auto upload = signedIn;
        // An upload's body is the file's bytes, so its arguments travel in this header; delete_v2
        // below takes its arguments as a JSON body.
        upload["Dropbox-API-Arg"] = R"({"path":"/a.txt","mode":"add"})";
        upload["Content-Type"] = "application/octet-stream";
        const auto stored = send("POST", "/dropbox/content/2/files/upload", upload, "one");
        auto rpc = signedIn;
        rpc["Content-Type"] = "application/json";
        nlohmann::json args{{"path", "/a.txt"}};
        if (conditioned) args["parent_rev"] = stored["rev"];
        send("POST", "/dropbox/api/2/files/delete_v2", rpc, args.dump());
    }
}
void deleteOnDropboxWithoutParentRev() { deleteAStoredFile(false, false); }
void deleteOnGraphWithoutIfMatch() { deleteAStoredFile(true, false); }

// Asked for (VELT_WIRE_CHECK=1), a destroying request sent without its condition fails the test that
// sent it, at its end; one sent with it passes.
TEST(CloudEmulatorTest, ADeleteWithoutTheVersionConditionFailsTheTestThatSentIt) {
    const char* was = std::getenv("VELT_WIRE_CHECK");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards the pointer
    // serves only to tell a variable that was unset from one that was set but empty.
    const std::string restore = was ? was : "";
    ::setenv("VELT_WIRE_CHECK", "1", 1);
    // The macro wants exactly one failure with this text. The delete itself must therefore still
    // answer 2xx, or the check in send would add a second.
    EXPECT_NONFATAL_FAILURE(deleteOnDropboxWithoutParentRev(), "deleted /a.txt without parent_rev");
    EXPECT_NONFATAL_FAILURE(deleteOnGraphWithoutIfMatch(), "deleted a.txt without If-Match");
    // Run bare, so any failure in the conditioned deletes counts against this test.
    deleteAStoredFile(false, true);
    deleteAStoredFile(true, true);
    if (was) {
        ::setenv("VELT_WIRE_CHECK", restore.c_str(), 1);
    } else {
        ::unsetenv("VELT_WIRE_CHECK");
    }
}

TEST(FaultInjectorTest, ControlJsonScriptsTheSameFaultsAsTheApi) {
    cloud_emulator::FaultInjector faults;
    ASSERT_TRUE(faults.applyJson(R"({"action":"fail","path":"list_folder","count":1,"status":429,"retryAfter":7})").ok());
    ASSERT_TRUE(faults.applyJson(R"({"action":"cut","path":"download","keepBytes":10})").ok());
    ASSERT_TRUE(faults.applyJson(R"({"action":"delay","seconds":1.5})").ok());

    cloud_emulator::FaultEffects effects;
    // A path fragment is enough to match. This one take returns the failure and writes the delay,
    // which names no path, into effects; the cut waits for a download.
    const auto failure = faults.take("/dropbox/api/2/files/list_folder", effects);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->status, 429);
    EXPECT_EQ(failure->headers.at("Retry-After"), "7");
    EXPECT_DOUBLE_EQ(effects.delaySeconds, 1.5);
    EXPECT_FALSE(effects.cutAfter.has_value());

    // Cleared before each take so that what is read afterwards comes from that take alone. The
    // delay was used up by the first request, and the cut, queued without a count, serves one
    // download and is missing from the next.
    effects = {};
    EXPECT_FALSE(faults.take("/dropbox/content/2/files/download", effects).has_value());
    EXPECT_EQ(effects.cutAfter, 10u);
    EXPECT_DOUBLE_EQ(effects.delaySeconds, 0);

    effects = {};
    EXPECT_FALSE(faults.take("/dropbox/content/2/files/download", effects).has_value());
    EXPECT_FALSE(effects.cutAfter.has_value());

    // A hold is taken before the request is served, never with its other faults.
    ASSERT_TRUE(faults.applyJson(R"({"action":"hold","path":"upload","seconds":4})").ok());
    effects = {};
    EXPECT_FALSE(faults.take("/dropbox/content/2/files/upload", effects).has_value());
    EXPECT_DOUBLE_EQ(effects.delaySeconds, 0);
    // Taking the hold uses it up: 4 seconds the first time, 0 the second.
    EXPECT_DOUBLE_EQ(faults.takeHold("/dropbox/content/2/files/upload"), 4);
    EXPECT_DOUBLE_EQ(faults.takeHold("/dropbox/content/2/files/upload"), 0);

    for (const char* bad : {"[]", R"({"action":"explode"})", R"({"action":"fail"})", "not json"}) {
        EXPECT_FALSE(faults.applyJson(bad).ok()) << bad;
    }
}

// A test holds an answer with a generous limit and lets it go once it has seen what it waited for.
TEST(FaultInjectorTest, AReleaseLetsHeldAnswersGoAndDropsTheirDelaysNotYetTaken) {
    cloud_emulator::FaultInjector faults;
    ASSERT_TRUE(faults.applyJson(R"({"action":"delay","path":"files/download","count":3,"seconds":600})").ok());
    ASSERT_TRUE(faults.applyJson(R"({"action":"hold","path":"files/upload","seconds":600})").ok());
    const std::string download = "/dropbox/content/2/files/download";
    // Read before the faults are taken, so that any later release of this path counts for the
    // request, even one that comes before it starts to wait.
    const auto mark = faults.releaseMark();
    cloud_emulator::FaultEffects effects;
    // Takes one of the three delays; two stay queued for the release to drop.
    faults.take(download, effects);
    ASSERT_DOUBLE_EQ(effects.delaySeconds, 600);
    // waitOut gives true when a release ended the wait and false when the time ran out. It runs on
    // its own thread because the release must come from this one; the mark makes it irrelevant
    // which gets there first.
    auto held = std::async(std::launch::async, [&] { return faults.waitOut(download, effects.delaySeconds, mark); });
    ASSERT_TRUE(faults.applyJson(R"({"action":"release","path":"files/download"})").ok());
    EXPECT_TRUE(held.get());
    // A release made after the request's faults were taken lets it go even when it comes before the wait.
    EXPECT_TRUE(faults.waitOut(download, 600, mark));

    // The two delays not yet taken went with the release; the upload's hold, named by no release, stays.
    effects = {};
    faults.take(download, effects);
    EXPECT_DOUBLE_EQ(effects.delaySeconds, 0);
    // The mark is older than the release, but that release named only files/download, so this wait
    // runs its full 0.01 seconds and gives false.
    EXPECT_FALSE(faults.waitOut("/dropbox/content/2/files/upload", 0.01, mark));
    EXPECT_DOUBLE_EQ(faults.takeHold("/dropbox/content/2/files/upload"), 600);
    // An answer held after the last release waits for the next one.
    EXPECT_FALSE(faults.waitOut(download, 0.01, faults.releaseMark()));
}

}  // namespace
