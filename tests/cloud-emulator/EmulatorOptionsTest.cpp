/*
 * Checks how command-line words become emulator options and what one of those options does to a
 * running emulator. A table feeds argument lists to the parser and judges each result by a
 * predicate or by the start of its error message. A second test looks for the option names in the
 * usage text. The last one follows the whole path: it parses, mounts the services on a folder,
 * applies the options and lists a drive with a request handed straight to the emulator, without a
 * socket.
 */
#include "cloud-emulator/EmulatorOptions.h"

#include <gtest/gtest.h>

#include "cloud-emulator/GraphService.h"
#include "platform/foundation/Json.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::EmulatorOptions;
using cloud_emulator::parseEmulatorOptions;

TEST(EmulatorOptionsTest, ReadsEveryOptionAndNamesAWrongOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::function<bool(const EmulatorOptions&)> holds;  // null: refused
        const char* named;                                  // in the refusal
    };
    const std::vector<Case> cases = {
        {{}, [](const auto& o) { return o.port == 0 && o.root == "cloud-emulator-data" && !o.oneDriveSharedFolder; }, ""},
        {{"--port", "8080", "--root", "/tmp/c"}, [](const auto& o) { return o.port == 8080 && o.root == "/tmp/c"; }, ""},
        {{"--dropbox-redirect", "key=http://127.0.0.1:9/oauth/dropbox"},
         [](const auto& o) { return o.dropboxRedirects.size() == 1 && o.dropboxRedirects[0].first == "key"; }, ""},
        {{"--onedrive-shared-folder", "Team"}, [](const auto& o) { return o.oneDriveSharedFolder == "Team"; }, ""},
        {{"--onedrive-copy-done", "202"}, [](const auto& o) { return o.oneDriveCopyDoneStatus == 202; }, ""},
        {{"--onedrive-forget-finished-uploads"}, [](const auto& o) { return o.oneDriveForgetsFinishedUploads; }, ""},
        {{"--help"}, [](const auto& o) { return o.helpWanted; }, ""},
        {{"--latency-ms", "30"}, [](const auto& o) { return o.latencyMs == 30; }, ""},
        {{"--latency-ms", "-1"}, nullptr, "--latency-ms"},
        {{"--latency-ms", "30ms"}, nullptr, "--latency-ms"},
        {{"--port", "70000"}, nullptr, "--port"},
        {{"--port"}, nullptr, "--port"},
        {{"--onedrive-copy-done", "200"}, nullptr, "--onedrive-copy-done"},
        {{"--onedrive-shared-folder", ""}, nullptr, "--onedrive-shared-folder"},
        {{"--dropbox-redirect", "novalue"}, nullptr, "--dropbox-redirect"},
        {{"--frobnicate", "x"}, nullptr, "--frobnicate"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseEmulatorOptions(c.arguments);
        // The label is the first argument alone, so rows for the same option share it; the three
        // "--port" rows are told apart only by their values in the table.
        const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
        // An empty std::function converts to false, which picks the refusal branch; calling it
        // would throw.
        if (c.holds) {
            ASSERT_TRUE(parsed.ok()) << what << ": " << parsed.error().message;
            EXPECT_TRUE(c.holds(parsed.value())) << what;
        } else {
            ASSERT_FALSE(parsed.ok()) << what;
            // The message must begin with the option's name: for "--port 70000", a text that
            // mentions "--port" only further on fails.
            EXPECT_TRUE(parsed.error().message.starts_with(c.named)) << parsed.error().message;
        }
    }
}

TEST(EmulatorOptionsTest, HelpListsEveryOption) {
    for (const char* option : {"--port", "--root", "--dropbox-redirect", "--onedrive-shared-folder", "--onedrive-copy-done",
                               "--onedrive-forget-finished-uploads", "--latency-ms", "--help"})
        EXPECT_NE(cloud_emulator::emulatorUsage().find(option), std::string::npos) << option;
}

// The emulator's folder outlives a run: starting again with the same options shares nothing twice.
TEST(EmulatorOptionsTest, SharesTheFolderOnceAcrossRestarts) {
    // Declared outside the loop, so that both runs work on the same folder.
    velt::testing::TestEnvironment env;
    const auto options = parseEmulatorOptions({"--onedrive-shared-folder", "Team"}).value();
    for (int run = 0; run < 2; ++run) {
        // Each run builds a new emulator and destroys it at the end of the loop body, so run 1
        // starts with nothing but what run 0 left on disk.
        cloud_emulator::CloudEmulator emulator(env.root() / "clouds");
        const auto services = cloud_emulator::mountStandardServices(emulator);
        ASSERT_TRUE(cloud_emulator::applyEmulatorOptions(options, services).ok());
        const auto token = services.graph->issueTokens().value().accessToken;
        cloud_emulator::EmulatorRequest listing;
        listing.method = "GET";
        listing.path = "/graph/v1.0/me/drive/root/children";
        listing.baseUrl = "http://127.0.0.1:9";
        listing.headers["Authorization"] = "Bearer " + token;
        const auto root = platform::foundation::parseJsonOrThrow(emulator.handle(listing).body);
        // A share added again in run 1 would make this 2. The assertion also stops the test before
        // element 0 of an empty list is read.
        ASSERT_EQ(root["value"].size(), 1u) << "run " << run;
        EXPECT_EQ(root["value"][0]["name"], "Team");
        EXPECT_TRUE(root["value"][0].contains("remoteItem"));
    }
}

}  // namespace
