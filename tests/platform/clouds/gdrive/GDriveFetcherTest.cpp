/*
 * Downloads one uploaded file through the fetcher service and checks what reaches the caller, the
 * hook and the disk when the fetch succeeds, is stopped, is cut or is damaged. A fetch to a file
 * first asks the service for checksum and size and then for the bytes, and the tests aim their
 * faults and stops at one step or the other. Fetches only move while the run loop is turned, so
 * several can be started, or stopped, before any of them has an answer. The last tests cover which
 * requests carry the token and what a native document answers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GDriveTestFixture.h"
#include "cloud-emulator/RecordingService.h"
#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/foundation/Json.h"

namespace velt::testing {
namespace {

using namespace platform::clouds::gdrive;
namespace fs = std::filesystem;

class GDriveFetcherTest : public GDriveTest {
protected:
    GDriveFetcherTest() {
        // Chunks of 1000 bytes cut the 5500 byte content into five full chunks and one of 500, so
        // a test can name a point in the middle of the download.
        transport->setChunkSize(1000);
        content.assign(5500, 'z');
        file = uploadData("photo 1.png", content);
        folder = env.root() / "downloads";
        fs::create_directories(folder);
    }

    // Lists whatever is in the folder, so partial or temporary files show up too. The order of a
    // directory iterator is unspecified, so compare the result only where at most one name is
    // expected.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }

    std::string content;
    GDriveFile file;
    fs::path folder;
};

TEST_F(GDriveFetcherTest, ReportsEveryChunkBeforeItIsStoredWithTheBytesReceivedBefore) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
    // The hook is set on the class, not on one fetcher, so it also reports the checksum answer
    // that comes before the content.
    GDriveFetcher::setReceivedDataHook([&](std::uint64_t length, std::uint64_t before) { chunks.emplace_back(length, before); });
    std::optional<platform::foundation::Result<std::filesystem::path>> done;
    service->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchToFile(folder / "photo 1.png", [&](auto s) { done = s; });
    env.runUntilIdle();
    ASSERT_TRUE(done && done->ok());
    // First the answer that carries the checksum and size, {"md5Checksum":"<32 hex digits>","size":"5500"},
    // then the file.
    const std::uint64_t checksumAnswer = std::string(R"({"md5Checksum":"","size":"5500"})").size() + 32;
    // The checksum answer is 32 characters of frame plus 32 hex digits, 64 bytes in all, and so
    // fits in one chunk. The count of bytes before belongs to one answer: it starts again at 0 for
    // the file and reaches 5000 ahead of the last 500.
    EXPECT_EQ(chunks, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                          {checksumAnswer, 0}, {1000, 0}, {1000, 1000}, {1000, 2000}, {1000, 3000}, {1000, 4000}, {500, 5000}}));
    EXPECT_EQ(fs::file_size(folder / "photo 1.png"), content.size());
}

TEST_F(GDriveFetcherTest, AStoppedDownloadLeavesNothingAndNeverAnswers) {
    bool answered = false;
    GDriveFetcher::setReceivedDataHook([&](std::uint64_t, std::uint64_t before) {
        // A count of 2000 is first met at the third chunk of the content; the checksum answer
        // reports 0 before it and cannot trigger the stop. The fetch is thus stopped from inside
        // its own data callback, with part of the file received.
        if (before == 2000) service->fetcherService()->stopAllFetchers();
    });
    service->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchToFile(folder / "photo 1.png", [&](auto) {
        answered = true;
    });
    env.runUntilIdle();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(folderNames().empty());

    // Stopped while the checksum is still being asked for: the bytes are never fetched.
    GDriveFetcher::setReceivedDataHook({});
    const auto fetcher = service->fetcherService()->fetcherWithURLString(*file.downloadUrl);
    fetcher->beginFetchToFile(folder / "photo 1.png", [&](auto) { answered = true; });
    // Called before the loop is turned again, so the fetch has been started but has had no answer
    // yet. The flag and the folder can be used again because the checks above found both
    // untouched.
    fetcher->stopFetching();
    env.runUntilIdle();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(GDriveFetcherTest, ACutBodyIsAFailureAndLeavesNothing) {
    // The pattern ends in ?alt=media so that the fault meets the request for the content and not
    // the earlier one for checksum and size.
    emulator->faults().cutBodyNext(file.identifier + "?alt=media", 1, 2500);
    std::optional<platform::foundation::Result<std::filesystem::path>> done;
    service->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchToFile(folder / "photo 1.png", [&](auto s) { done = s; });
    env.runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->ok());
    EXPECT_TRUE(folderNames().empty());
}

// The checksum is the service's, asked for with the download: a client object that never listed
// or uploaded the file checks it as well as the one that uploaded it.
TEST_F(GDriveFetcherTest, ADamagedBodyIsAFailureAndLeavesTheTargetAsItWas) {
    ASSERT_TRUE(file.md5Checksum);
    const auto fresh = makeService();
    for (const auto& client : {service, fresh}) {
        SCOPED_TRACE(client == service ? "the uploading client" : "a client that never saw the file");
        // Opening the stream truncates, so both passes start from the same 21 byte file whatever
        // the pass before did.
        std::ofstream(folder / "photo 1.png") << "the copy already here";
        emulator->faults().corruptNext(file.identifier + "?alt=media", 1, 4321);
        std::optional<platform::foundation::Result<std::filesystem::path>> done;
        client->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchToFile(folder / "photo 1.png", [&](auto s) {
            done = s;
        });
        env.runUntilIdle();
        ASSERT_TRUE(done);
        ASSERT_FALSE(done->ok());
        EXPECT_EQ(done->error().code, kGDriveDamaged) << done->error().message;
        // One exact name rules out both a leftover partial file and a second, numbered file made
        // from the damaged bytes.
        EXPECT_EQ(folderNames(), std::vector<std::string>{"photo 1.png"});
        EXPECT_EQ(fs::file_size(folder / "photo 1.png"), std::string("the copy already here").size());
    }
    std::optional<platform::foundation::Result<std::filesystem::path>> whole;
    // Each pass above used up its single fault, so this third fetch meets none and shows that the
    // check lets good content through.
    fresh->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchToFile(folder / "photo 1.png", [&](auto s) {
        whole = s;
    });
    env.runUntilIdle();
    ASSERT_TRUE(whole && whole->ok()) << "an undamaged download still passes";
    // Beside the file that has the name, never over it.
    EXPECT_EQ(fs::file_size(folder / "photo 1.png"), std::string("the copy already here").size());
    // The number goes before the extension, so photo 1.png becomes photo 1 (2).png. Callers have
    // to use the returned path, since it can differ from the one they asked for.
    EXPECT_EQ(fs::file_size(folder / "photo 1 (2).png"), content.size());
    EXPECT_EQ(whole->value(), folder / "photo 1 (2).png") << "the answer names where the download went";
}

TEST_F(GDriveFetcherTest, StopAllFetchersStopsOnlyThisServicesFetches) {
    auto other = makeService();
    std::optional<platform::foundation::Result<GDriveQueryResult>> mine, theirs;
    std::optional<platform::foundation::Result<std::string>> myDownload;
    auto query = GDriveQuery::queryForFilesList();
    // All three requests are started before the loop runs, so the stop finds them under way. A
    // stopped request gives no answer at all, not an error, and this holds for the query as well
    // as for the download.
    service->executeQuery(query, [&](auto r) { mine = std::move(r); });
    service->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchWithCompletionHandler([&](auto r) { myDownload = std::move(r); });
    other->executeQuery(query, [&](auto r) { theirs = std::move(r); });
    service->fetcherService()->stopAllFetchers();
    env.runUntilIdle();
    EXPECT_FALSE(mine);
    EXPECT_FALSE(myDownload);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(theirs->ok());
}

TEST_F(GDriveFetcherTest, TheTokenGoesOnlyToTheDriveAddress) {
    // Answers everything under its mount with an empty object and keeps the requests, so that
    // their headers can be read afterwards.
    auto recorder = std::make_shared<RecordingService>([](const auto&) { return cloud_emulator::EmulatorResponse::json(200, "{}"); });
    emulator->mount("/elsewhere", recorder);
    std::optional<platform::foundation::Result<std::string>> drive, elsewhere;
    service->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchWithCompletionHandler([&](auto r) { drive = std::move(r); });
    // This address shares kBase and even contains /gdrive/drive/v3/files/, so a test for that path
    // anywhere in the URL would take it for Drive and send the token along.
    service->fetcherService()->fetcherWithURLString(std::string(kBase) + "/elsewhere/gdrive/drive/v3/files/x?alt=media")
        ->beginFetchWithCompletionHandler([&](auto r) { elsewhere = std::move(r); });
    env.runUntilIdle();
    ASSERT_TRUE(drive && drive->ok());
    // The counterpart: the Drive address was given the real content.
    EXPECT_EQ(drive->value(), content);
    ASSERT_TRUE(elsewhere && elsewhere->ok());
    // Exactly one request arrives, so no checksum is asked for at an address outside Drive.
    ASSERT_EQ(recorder->requests().size(), 1u);
    EXPECT_EQ(recorder->requests()[0].headers.count("Authorization"), 0u);
}

TEST_F(GDriveFetcherTest, ANativeDocumentCannotBeFetched) {
    const auto made = callDrive("POST", "/drive/v3/files", {}, R"({"name":"Doc","mimeType":"application/vnd.google-apps.document"})");
    ASSERT_EQ(made.status, 200);
    const std::string id = platform::foundation::parseJsonOrThrow(made.body)["id"];
    std::optional<platform::foundation::Result<std::string>> fetched;
    // The URL is put together by hand because a listed native document has no downloadUrl.
    service->fetcherService()->fetcherWithURLString(endpoints().apiBase + "/drive/v3/files/" + id + "?alt=media")
        ->beginFetchWithCompletionHandler([&](auto r) { fetched = std::move(r); });
    env.runUntilIdle();
    ASSERT_TRUE(fetched);
    ASSERT_FALSE(fetched->ok());
    // The code of the error is the HTTP status of the service's refusal.
    EXPECT_EQ(fetched->error().code, 403);
}

}  // namespace
}  // namespace velt::testing
