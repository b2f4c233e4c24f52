/*
 * Runs Drive queries and uploads against the emulator and checks results, retries, token refresh
 * and recovery from lost or damaged uploads. Small transports that wrap the fixture's own either
 * note what passes or disturb one chosen request, and a separate client is built on them so that
 * the fixture's service stays undisturbed. Answers arrive only while the run loop is turned, and
 * waits before a retry only end when the test clock is advanced, so tests use runUntilIdle for
 * plain traffic and advanceBy where a delay is expected. Results are then compared with what the
 * emulator holds, often by listing or downloading again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "GDriveTestFixture.h"
#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/net/HttpTransport.h"

namespace velt::testing {
namespace {

using namespace platform::clouds::gdrive;

// Passes every request on and notes the Content-Range of each PUT; the answer to the chosen upload
// chunk is replaced by a reset connection after the emulator has stored it, as when only the way
// back fails.
class LosesOneChunkAnswer : public platform::net::HttpTransport {
public:
    LosesOneChunkAnswer(std::shared_ptr<platform::net::HttpTransport> inner, int chunkToLose)
        : m_inner(std::move(inner)), m_chunkToLose(chunkToLose) {}

    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override {
        if (request.method == "PUT") {
            const std::string range = request.headers["Content-Range"];
            ranges.push_back(range);
            if (range.rfind("bytes */", 0) != 0 && ++m_chunks == m_chunkToLose) {
                // The old completion is moved into the new one before being replaced, and the real
                // answer is dropped. Only the completion changes: the request still goes to the
                // inner transport below, so the bytes are stored.
                callbacks.completion = [completion = std::move(callbacks.completion)](auto) {
                    completion(platform::foundation::Error{platform::net::kHttpTransportErrorDomain,
                                                           platform::net::kTransportFailed, "The connection was reset"});
                };
            }
        }
        return m_inner->send(std::move(request), std::move(callbacks));
    }

    // Content-Range of each PUT in the order sent, status requests included.
    std::vector<std::string> ranges;

private:
    std::shared_ptr<platform::net::HttpTransport> m_inner;
    int m_chunkToLose;
    int m_chunks = 0;
};

// Keeps order and duplicates, so comparing the result checks both.
std::vector<std::string> titles(const std::vector<GDriveFile>& files) {
    std::vector<std::string> result;
    for (const auto& file : files) result.push_back(file.title);
    return result;
}

TEST_F(GDriveTest, ListsEveryPageInTheServicesOrderWithTheOldFieldNames) {
    const GDriveFile folder = makeFolder("Reports");
    const GDriveFile sub = makeFolder("Q1", folder.identifier);
    // Two files share the name b.txt: a Drive folder may hold equal names, and the listing has to
    // return both rather than merge them.
    for (const char* name : {"b.txt", "Résumé 2024 ✓.txt", "b.txt", "a b c.txt"}) uploadData(name, "hello world\n", folder.identifier);

    auto query = GDriveQuery::queryForFilesList();
    query.setQ("'" + folder.identifier + "' in parents");
    // Five children at two to a page make three pages of 2, 2 and 1, so the result is complete
    // only if the client follows the page tokens to the end.
    query.setPageSize(2);
    auto listed = run(query);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    const auto& items = listed.value().items;
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Q1", "b.txt", "Résumé 2024 ✓.txt", "b.txt", "a b c.txt"}));

    EXPECT_TRUE(items[0].isFolder());
    EXPECT_EQ(items[0].identifier, sub.identifier);
    // A folder has neither size nor content, and both fields are left empty rather than set to 0
    // or to an empty address.
    EXPECT_FALSE(items[0].fileSize);
    EXPECT_FALSE(items[0].downloadUrl);
    const GDriveFile& text = items[2];
    EXPECT_EQ(text.mimeType, "text/plain");
    // The text is eleven characters and a newline, which makes 12 bytes.
    EXPECT_EQ(text.fileSize, 12);
    ASSERT_EQ(text.parents.size(), 1u);
    EXPECT_EQ(text.parents[0].identifier, folder.identifier);
    EXPECT_EQ(text.modifiedDate, env.clock().now());
    EXPECT_FALSE(text.explicitlyTrashed);
    ASSERT_TRUE(text.downloadUrl);
    // The address is formed from the API base and the identifier, which is why a fetch of it
    // counts as a Drive request and gets the token.
    EXPECT_EQ(*text.downloadUrl, endpoints().apiBase + "/drive/v3/files/" + text.identifier + "?alt=media");
    EXPECT_TRUE(text.webContentLink);
}

TEST_F(GDriveTest, ListsTheRootAliasAndMarksTrashedAndNativeItems) {
    uploadData("kept.txt", "x");
    const GDriveFile trashed = uploadData("old.txt", "y");
    GDriveFile doc;
    doc.setTitle("Notes");
    doc.setMimeType("application/vnd.google-apps.document");
    // Inserted without upload parameters, so only metadata is sent and the item has no bytes of
    // its own.
    ASSERT_TRUE(run(GDriveQuery::queryForFilesInsertWithObject(doc)).ok());
    // Trashed by a direct call to the API, so the mark seen below comes from the listing and not
    // from anything the client remembers.
    ASSERT_EQ(callDrive("PATCH", "/drive/v3/files/" + trashed.identifier, {}, R"({"trashed":true})").status, 200);

    const auto items = listChildren("root");
    // The trashed item is still listed and merely marked, so a caller that wants live files has to
    // look at explicitlyTrashed itself.
    ASSERT_EQ(titles(items), (std::vector<std::string>{"kept.txt", "old.txt", "Notes"}));
    EXPECT_FALSE(items[0].explicitlyTrashed);
    EXPECT_TRUE(items[1].explicitlyTrashed);
    EXPECT_FALSE(items[2].downloadUrl);
    EXPECT_FALSE(items[2].fileSize);
}

TEST_F(GDriveTest, CreatesRenamesMovesCopiesAndDeletes) {
    const GDriveFile a = makeFolder("A");
    const GDriveFile b = makeFolder("B");
    const GDriveFile file = uploadData("x.txt", "content", a.identifier);

    GDriveFile renamed;
    // Only the title is set; the patch is addressed by the identifier passed beside the object,
    // not by one inside it.
    renamed.setTitle("y.txt");
    auto patched = run(GDriveQuery::queryForFilesPatchWithObject(renamed, file.identifier));
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    EXPECT_EQ(patched.value().file.title, "y.txt");

    GDriveFile moved;
    moved.setParents({{b.identifier}});
    auto updated = run(GDriveQuery::queryForFilesUpdateWithObject(moved, file.identifier));
    ASSERT_TRUE(updated.ok()) << updated.error().message;
    // Setting the parents replaces the old one: the file has B as its single parent and A is empty
    // afterwards.
    ASSERT_EQ(updated.value().file.parents.size(), 1u);
    EXPECT_EQ(updated.value().file.parents[0].identifier, b.identifier);
    EXPECT_TRUE(listChildren(a.identifier).empty());

    GDriveFile copy;
    copy.setTitle("y.txt");
    copy.setParents({{a.identifier}});
    auto copied = run(GDriveQuery::queryForFilesCopyWithObject(copy, file.identifier));
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    // The copy is a new item with its own identifier, placed in A, while the original stays in B
    // under the same name.
    EXPECT_NE(copied.value().file.identifier, file.identifier);
    EXPECT_EQ(titles(listChildren(a.identifier)), std::vector<std::string>{"y.txt"});
    EXPECT_EQ(titles(listChildren(b.identifier)), std::vector<std::string>{"y.txt"});

    ASSERT_TRUE(run(GDriveQuery::queryForFilesDeleteWithFileId(b.identifier)).ok());
    // The file was never deleted by itself; it is gone because deleting folder B takes along what
    // is inside.
    EXPECT_EQ(callDrive("GET", "/drive/v3/files/" + file.identifier).status, 404);
    EXPECT_EQ(titles(listChildren("root")), std::vector<std::string>{"A"});
}

TEST_F(GDriveTest, FailuresCarryTheServicesStatusAndMessage) {
    const GDriveFile folder = makeFolder("A");
    const GDriveFile file = uploadData("x.txt", "content");
    struct Case {
        const char* what;
        GDriveQuery query;
        int status;
        const char* message;
    };
    // Each case expects the HTTP status as the error code and the service's own wording as the
    // message, in the Drive error domain, so callers can tell a missing item from a refused
    // action.
    const Case cases[] = {
        {"delete of a missing item", GDriveQuery::queryForFilesDeleteWithFileId("nope"), 404, "File not found: nope."},
        {"rename of a missing item", GDriveQuery::queryForFilesPatchWithObject(GDriveFile{"n"}, "nope"), 404, "File not found: nope."},
        {"a copy of a folder", GDriveQuery::queryForFilesCopyWithObject(GDriveFile{}, folder.identifier), 403,
         "This file cannot be copied by the user."},
    };
    for (const auto& c : cases) {
        auto answer = run(c.query);
        ASSERT_FALSE(answer.ok()) << c.what;
        EXPECT_EQ(answer.error().domain, kGDriveErrorDomain) << c.what;
        EXPECT_EQ(answer.error().code, c.status) << c.what;
        EXPECT_EQ(answer.error().message, c.message) << c.what;
    }
}

TEST_F(GDriveTest, WithoutAUsableKeychainItemNothingIsSent) {
    ASSERT_TRUE(GDriveAuthorization::removeAuthFromKeychainForName(kItem).ok());
    EXPECT_FALSE(readAuth()->canAuthorize());
    std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
    // The authorizer is read again after the item was removed, so the service now holds one that
    // cannot authorize.
    service->setAuthorizer(readAuth());
    service->executeQuery(GDriveQuery::queryForFilesList(), [&](auto result) { answer = std::move(result); });
    // Even a failure that needs no network is not reported from inside executeQuery; the callback
    // runs on a later turn of the loop, so the caller can finish its own set-up first.
    EXPECT_FALSE(answer);
    env.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, kGDriveNotAuthorized);
}

TEST_F(GDriveTest, RetriesAThrottledRequestAfterRetryAfter) {
    uploadData("a.txt", "1");
    // One answer with status 429 and a Retry-After of 7 seconds; the request after it is served
    // normally.
    emulator->faults().failNext("/gdrive/drive/v3/files", 1, 429, "7");
    std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
    auto query = GDriveQuery::queryForFilesList();
    query.setQ("'root' in parents");
    service->executeQuery(query, [&](auto result) { answer = std::move(result); });
    env.runUntilIdle();
    // The two steps stand on either side of the 7 seconds: at 6.9 there must be no answer, at 7.1
    // the retry must have been made and answered.
    env.advanceBy(6.9);
    EXPECT_FALSE(answer) << "retried before Retry-After";
    env.advanceBy(0.2);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_EQ(titles(answer->value().items), std::vector<std::string>{"a.txt"});
}

TEST_F(GDriveTest, RetriesDrivesRateLimitAnswerButNotOther403s) {
    const std::string rateLimited =
        R"({"error":{"code":403,"message":"Rate Limit Exceeded","errors":[{"domain":"usageLimits","reason":"rateLimitExceeded","message":"Rate Limit Exceeded"}]}})";
    // Both kinds of refusal in this test have status 403, so the client has to tell them apart by
    // the error body, where this one gives the reason rateLimitExceeded. No Retry-After is sent,
    // so the waits before the two retries are the client's own and have to fit in the 60 seconds
    // below.
    emulator->faults().failNext("/gdrive/drive/v3/files", 2, 403, std::nullopt, rateLimited);
    std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
    service->executeQuery(GDriveQuery::queryForFilesList(), [&](auto result) { answer = std::move(result); });
    env.advanceBy(60);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok()) << answer->error().message;

    const std::string forbidden =
        R"({"error":{"code":403,"message":"The user does not have sufficient permissions for this file.","errors":[{"domain":"global","reason":"insufficientFilePermissions","message":"x"}]}})";
    // The fault covers one request only, so a second try would be answered normally. Getting this
    // message back shows that the first refusal was passed straight to the caller.
    emulator->faults().failNext("/gdrive/drive/v3/files", 1, 403, std::nullopt, forbidden);
    auto refused = run(GDriveQuery::queryForFilesList());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The user does not have sufficient permissions for this file.");
}

TEST_F(GDriveTest, ExpiredTokenIsRefreshedOnceAndTheRequestReplayed) {
    const std::string before = accessToken();
    // Expiring the tokens on the emulator's side leaves the client with one it still takes for
    // good, so the refresh has to happen in the middle of makeFolder.
    ASSERT_TRUE(drive->expireAccessTokens().ok());
    const GDriveFile made = makeFolder("after refresh");
    EXPECT_FALSE(made.identifier.empty());
    // The new token shows that a refresh took place, and the identifier above shows that the
    // folder was still made afterwards. Reading the authorization again then checks that the
    // keychain item can still be used.
    EXPECT_NE(accessToken(), before);
    EXPECT_TRUE(readAuth()->canAuthorize());
}

// Passes every request on and counts those to the token endpoint.
class CountsTokenRequests : public platform::net::HttpTransport {
public:
    explicit CountsTokenRequests(std::shared_ptr<platform::net::HttpTransport> inner) : m_inner(std::move(inner)) {}

    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override {
        if (request.url.ends_with("/oauth2/token")) ++tokenRequests;
        return m_inner->send(std::move(request), std::move(callbacks));
    }

    int tokenRequests = 0;

private:
    std::shared_ptr<platform::net::HttpTransport> m_inner;
};

// Two screens' service objects meet the expired token at once, and the token endpoint is busy at
// first: one refresh serves both, and it waits out the busy answer instead of failing them.
TEST_F(GDriveTest, ParallelRequestsShareOneRefreshThatIsRetriedLikeAnyRequest) {
    for (const int busy : {503, 429}) {
        // Both clients send through this one object, so its count is the sum for the two.
        auto counting = std::make_shared<CountsTokenRequests>(transport);
        auto first = GDriveService::create(endpoints(), counting);
        auto second = GDriveService::create(endpoints(), counting);
        first->setAuthorizer(readAuth());
        second->setAuthorizer(readAuth());
        // The tokens expire after both clients were given their authorizer, so both start out with
        // the stale one.
        ASSERT_TRUE(drive->expireAccessTokens().ok());
        emulator->faults().failNext("/gdrive/oauth2/token", 1, busy, "2", R"({"error":"temporarily_unavailable"})");

        std::vector<platform::foundation::Result<GDriveQueryResult>> answers;
        const auto keep = [&](platform::foundation::Result<GDriveQueryResult> result) { answers.push_back(std::move(result)); };
        // Both queries are started before the loop is turned, so the second needs a token while
        // the refresh for the first is not yet done.
        first->executeQuery(GDriveQuery::queryForFilesList(), keep);
        second->executeQuery(GDriveQuery::queryForFilesList(), keep);
        env.runUntilIdle();
        // The busy answer asks for 2 seconds: nothing may have arrived at 1.9, and both answers
        // must be there at 2.1.
        env.advanceBy(1.9);
        EXPECT_TRUE(answers.empty()) << busy << ": the Retry-After is waited out";
        env.advanceBy(0.2);
        env.runUntilIdle();
        ASSERT_EQ(answers.size(), 2u) << busy;
        for (const auto& answer : answers) EXPECT_TRUE(answer.ok()) << busy << ": " << answer.error().message;
        // The fault hits one token request only. If each client refreshed by itself, there would
        // be the busy answer, its retry and the other client's own refresh, three in all instead
        // of two.
        EXPECT_EQ(counting->tokenRequests, 2) << busy << ": the busy answer and its retry, for both requests";
    }
}

TEST_F(GDriveTest, LargeFileGoesUpInResumableChunksAndComesBackWhole) {
    std::string content;
    // Numbered lines make every part of the content different, so a chunk that was repeated,
    // dropped or put in the wrong place would show in the comparison at the end. The loop stops at
    // the first length of at least 614400 bytes.
    for (int i = 0; content.size() < 600 * 1024; ++i) content += "line " + std::to_string(i) + " ünïcode\n";
    const auto source = env.root() / "big file.bin";
    std::ofstream(source, std::ios::binary) << content;
    // Chunks of 262144 bytes divide the content into two full ones and a shorter rest, so both the
    // middle and the closing chunk of a session are used.
    service->setUploadChunkSize(256 * 1024);
    // The session start meets two server errors and is sent again after back-off.
    emulator->faults().failNext("/gdrive/upload/drive/v3/files", 2, 503);

    GDriveFile file;
    file.setTitle("big file.bin");
    file.setParents({{"root"}});
    std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
    service->executeQuery(GDriveQuery::queryForFilesInsertWithObject(
                              file, GDriveUploadParameters::uploadParametersWithFileURL(source, "application/octet-stream")),
                          [&](auto result) { answer = std::move(result); });
    // The clock has to be moved because the client waits before each new try; draining the loop
    // alone would leave the upload in its first wait.
    env.advanceBy(60);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    const GDriveFile& stored = answer->value().file;
    EXPECT_EQ(stored.fileSize, static_cast<std::int64_t>(content.size()));
    ASSERT_TRUE(stored.downloadUrl);

    std::optional<platform::foundation::Result<std::string>> fetched;
    // Downloading the stored file compares the bytes themselves, which the size check above cannot
    // do.
    service->fetcherService()->fetcherWithURLString(*stored.downloadUrl)->beginFetchWithCompletionHandler(
        [&](auto data) { fetched = std::move(data); });
    env.runUntilIdle();
    ASSERT_TRUE(fetched && fetched->ok());
    EXPECT_EQ(fetched->value(), content);
}

// Has the emulator damage the first request that carries content (a multipart body or a session's
// chunk), not the one that opens a session.
class DamagesFirstContent : public platform::net::HttpTransport {
public:
    DamagesFirstContent(std::shared_ptr<platform::net::HttpTransport> inner, cloud_emulator::FaultInjector& faults)
        : m_inner(std::move(inner)), m_faults(faults) {}

    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override {
        // A PUT is a chunk of a session, and uploadType=multipart marks the request that carries
        // metadata and content together. The flag lets this happen once, so later chunks and
        // requests pass without a new fault.
        if (!m_armed && (request.method == "PUT" || request.url.find("uploadType=multipart") != std::string::npos)) {
            m_armed = true;
            // Set right before the request is passed on, so that the fault meets this very
            // request. The pattern /upload/ also fits the request that opens a session, which
            // would use up a fault set any earlier.
            m_faults.corruptNext("/upload/", 1, 4000);
        }
        return m_inner->send(std::move(request), std::move(callbacks));
    }

private:
    std::shared_ptr<platform::net::HttpTransport> m_inner;
    // A reference to the emulator's injector, so the emulator has to outlive this transport and
    // the clients that use it.
    cloud_emulator::FaultInjector& m_faults;
    bool m_armed = false;
};

TEST_F(GDriveTest, AnUploadDamagedOnTheWayFailsAndLeavesNoFileOnTheDrive) {
    const std::string content(600 * 1024, 'c');
    const auto source = env.root() / "damaged.bin";
    std::ofstream(source, std::ios::binary) << content;
    // The 5000 bytes in memory go up in a single multipart request; the 614400 byte file goes
    // through a session in chunks of 262144, 262144 and 90112 bytes.
    const std::pair<const char*, std::optional<GDriveUploadParameters>> cases[] = {
        {"multipart, from memory", GDriveUploadParameters::uploadParametersWithData(std::string(5000, 'm'), "text/plain")},
        {"resumable, from a file", GDriveUploadParameters::uploadParametersWithFileURL(source, "application/octet-stream")},
    };
    for (const auto& [what, upload] : cases) {
        // A new transport for each case, because its flag is never reset and a second upload
        // through it would go undamaged.
        auto client = GDriveService::create(endpoints(), std::make_shared<DamagesFirstContent>(transport, emulator->faults()));
        client->setAuthorizer(readAuth());
        client->setUploadChunkSize(256 * 1024);
        GDriveFile file;
        file.setTitle("damaged.bin");
        file.setParents({{"root"}});
        std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
        client->executeQuery(GDriveQuery::queryForFilesInsertWithObject(file, upload), [&](auto result) { answer = std::move(result); });
        env.runUntilIdle();
        ASSERT_TRUE(answer) << what;
        ASSERT_FALSE(answer->ok()) << what;
        EXPECT_EQ(answer->error().code, kGDriveDamaged) << what << ": " << answer->error().message;
        // The bytes had already reached the Drive when the damage was found, so the failed upload
        // has to delete what it made, or a broken file would stay under the user's title.
        EXPECT_TRUE(listChildren("root").empty()) << what << ": the damaged file is removed again";
        EXPECT_EQ(std::filesystem::file_size(source), content.size()) << "the source stays";
    }
}

// The clean-up of a damaged upload reads the file just before and removes it only as it arrived:
// another device's save over it meanwhile stays, and the failure names it; at the root and a level.
TEST_F(GDriveTest, ADamagedUploadsCleanUpLeavesWhatAnotherDeviceSavedJustBefore) {
    // The three nested loops make eight passes: root or folder, multipart or resumable, and with
    // or without the other device's save. The passes without a save are the control that the
    // clean-up does remove the file when nobody touched it.
    const GDriveFile level = makeFolder("Level");
    int serial = 0;
    for (const bool atRoot : {true, false}) {
        for (const bool multipart : {true, false}) {
            for (const bool savedOver : {false, true}) {
                // Each pass has its own name because the files saved over stay in the parent, and
                // the look-ups by name below must find only this pass's file.
                const std::string name = "upload" + std::to_string(++serial) + ".bin";
                // The emulator's own helpers are given the root's real identifier, while the
                // client's query further down uses the alias root.
                const std::string parent = atRoot ? drive->rootId() : level.identifier;
                SCOPED_TRACE(std::string(atRoot ? "root" : "level") + (multipart ? ", multipart" : ", resumable") +
                             (savedOver ? ", saved over just before the clean-up" : ", control"));
                const auto source = env.root() / name;
                std::ofstream(source, std::ios::binary) << std::string(600 * 1024, 'c');
                const auto upload = multipart ? GDriveUploadParameters::uploadParametersWithData(std::string(5000, 'm'), "text/plain")
                                              : GDriveUploadParameters::uploadParametersWithFileURL(source, "application/octet-stream");
                // The other device's save lands before whichever comes first of the clean-up's requests.
                auto saved = std::make_shared<bool>(false);
                // Captured by value, with the flag shared through a pointer, because a hook that
                // is not reached in this pass could run later, when the locals are gone. It then
                // returns at once, since either the save was already made or savedOver is false.
                const auto saveOver = [this, saved, parent, name, savedOver] {
                    if (*saved || !savedOver) return;
                    *saved = true;
                    // The upload has not answered yet, so the test does not know the new file's
                    // identifier and finds it by its name.
                    for (const auto& child : drive->childrenOf(parent, "id,name"))
                        if (child.value("name", "") == name) ASSERT_TRUE(drive->saveOver(child.value("id", ""), "saved on another device"));
                };
                // The same function is set before a GET and before a DELETE of a single file; the
                // shared flag lets whichever comes first make the save and turns the other into
                // nothing.
                emulator->beforeNext("GET", "/drive/v3/files/", saveOver);
                emulator->beforeNext("DELETE", "/drive/v3/files/", saveOver);
                auto client = GDriveService::create(endpoints(), std::make_shared<DamagesFirstContent>(transport, emulator->faults()));
                client->setAuthorizer(readAuth());
                client->setUploadChunkSize(256 * 1024);
                GDriveFile file;
                file.setTitle(name);
                file.setParents({{atRoot ? "root" : level.identifier}});
                std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
                client->executeQuery(GDriveQuery::queryForFilesInsertWithObject(file, upload), [&](auto result) { answer = std::move(result); });
                env.runUntilIdle();
                ASSERT_TRUE(answer);
                ASSERT_FALSE(answer->ok());
                EXPECT_EQ(answer->error().code, kGDriveDamaged) << answer->error().message;
                // Collects the content of each file with this name. Unreadable content counts as
                // an empty string, so such a file still makes the control pass fail instead of
                // being overlooked.
                std::vector<std::string> left;
                for (const auto& child : drive->childrenOf(parent, "id,name"))
                    if (child.value("name", "") == name) left.push_back(drive->contentOf(child.value("id", "")).value_or(""));
                if (!savedOver) {
                    EXPECT_TRUE(left.empty()) << "the damaged file stays";
                    continue;
                }
                // Without this check, a hook that never ran would be mistaken for a fault in the
                // clean-up.
                EXPECT_TRUE(*saved) << "the save was never made";
                EXPECT_EQ(left, std::vector<std::string>{"saved on another device"}) << "another device's save was removed";
                // The message must name the file that was left. In the second pass, for example,
                // it has to contain "upload2.bin" was kept, with the quotes around the name.
                EXPECT_NE(answer->error().message.find("\"" + name + "\" was kept"), std::string::npos) << answer->error().message;
            }
        }
    }
}

// New content for an existing file goes to that file (files.update with media): it keeps its
// identifier and name, and holds the old bytes until the whole upload has arrived; an upload that
// fails, or arrives damaged, leaves the file there (a damaged one is not removed, which would take
// the file itself).
TEST_F(GDriveTest, UpdatingAFilesContentReplacesItsBytesOnlyWhenTheUploadIsWhole) {
    const std::string content(600 * 1024, 'n');
    const auto source = env.root() / "new content.bin";
    std::ofstream(source, std::ios::binary) << content;
    const std::pair<const char*, GDriveUploadParameters> cases[] = {
        {"multipart, from memory", GDriveUploadParameters::uploadParametersWithData(std::string(5000, 'm'), "text/plain")},
        {"resumable, from a file", GDriveUploadParameters::uploadParametersWithFileURL(source, "text/plain")},
    };
    // Lists the root again and downloads the file with this identifier. The result is empty if the
    // file is missing, has no download address or cannot be fetched, so the comparisons below fail
    // in those cases instead of reading a missing value.
    const auto contentOf = [&](const std::string& id) {
        std::optional<std::string> bytes;
        for (const auto& child : listChildren("root")) {
            if (child.identifier != id || !child.downloadUrl) continue;
            service->fetcherService()->fetcherWithURLString(*child.downloadUrl)->beginFetchWithCompletionHandler(
                [&](auto data) { if (data.ok()) bytes = data.value(); });
            env.runUntilIdle();
        }
        return bytes;
    };
    for (const auto& [what, upload] : cases) {
        SCOPED_TRACE(what);
        const GDriveFile old = uploadData("notes.txt", "the old text");
        // The 5000 bytes in memory go up in one request, the file in three chunks of a session.
        // The fault pattern below follows from that: for the first it is the upload path of this
        // file, for the second upload_id, which lets the session open and fails the requests made
        // within it.
        service->setUploadChunkSize(256 * 1024);

        // Every try of the upload's last request fails: the old bytes stay.
        emulator->faults().failNext(upload.fileURL.empty() ? "/upload/drive/v3/files/" + old.identifier : "upload_id", 20, 500);
        std::optional<platform::foundation::Result<GDriveQueryResult>> failed;
        service->executeQuery(GDriveQuery::queryForFilesUpdateContentWithFileId(old.identifier, upload),
                              [&](auto result) { failed = std::move(result); });
        // Ten minutes on the test clock give the client room to use up its retries and report the
        // failure.
        env.advanceBy(600);
        // The client may give up before all 20 faults are spent; any left over would hit the
        // uploads that follow.
        emulator->faults().clear();
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->ok());
        EXPECT_EQ(contentOf(old.identifier), "the old text");

        // The damage is confined to a client of its own, so the listing and the good upload below
        // go through the usual service.
        auto damaging = GDriveService::create(endpoints(), std::make_shared<DamagesFirstContent>(transport, emulator->faults()));
        damaging->setAuthorizer(readAuth());
        damaging->setUploadChunkSize(256 * 1024);
        std::optional<platform::foundation::Result<GDriveQueryResult>> damaged;
        damaging->executeQuery(GDriveQuery::queryForFilesUpdateContentWithFileId(old.identifier, upload),
                               [&](auto result) { damaged = std::move(result); });
        env.runUntilIdle();
        ASSERT_TRUE(damaged);
        ASSERT_FALSE(damaged->ok());
        EXPECT_EQ(damaged->error().code, kGDriveDamaged);
        // For a new file the clean-up deletes the damaged upload; here the identifier is that of
        // the user's existing file, so the same step must not be taken.
        EXPECT_EQ(titles(listChildren("root")), std::vector<std::string>{"notes.txt"}) << "the damaged file was removed";

        std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
        service->executeQuery(GDriveQuery::queryForFilesUpdateContentWithFileId(old.identifier, upload),
                              [&](auto result) { answer = std::move(result); });
        env.runUntilIdle();
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->ok()) << answer->error().message;
        // Same identifier and same title: the content was replaced in place and no second file was
        // made beside the old one.
        EXPECT_EQ(answer->value().file.identifier, old.identifier);
        EXPECT_EQ(answer->value().file.title, "notes.txt");
        EXPECT_EQ(titles(listChildren("root")), std::vector<std::string>{"notes.txt"});
        EXPECT_EQ(contentOf(old.identifier), upload.fileURL.empty() ? upload.data : content);
        // Deleted so that the next pass again finds exactly one notes.txt in the root.
        ASSERT_TRUE(run(GDriveQuery::queryForFilesDeleteWithFileId(old.identifier)).ok());
    }
}

TEST_F(GDriveTest, AChunkWhoseAnswerIsLostGoesOnFromTheByteTheSessionHas) {
    // In all 524388 bytes: two full chunks of 262144 and a rest of 100. The rest uses another
    // letter, so the tail can be told from the chunks before it.
    const std::string content = std::string(512 * 1024, 'a') + std::string(100, 'z');
    const auto source = env.root() / "lost answer.bin";
    std::ofstream(source, std::ios::binary) << content;
    // The answer to the second chunk is lost, at a moment when the session already holds 524288
    // bytes and the client knows only of the first 262144.
    auto losing = std::make_shared<LosesOneChunkAnswer>(transport, 2);
    auto client = GDriveService::create(endpoints(), losing);
    client->setAuthorizer(readAuth());
    client->setUploadChunkSize(256 * 1024);

    GDriveFile file;
    file.setTitle("lost answer.bin");
    file.setParents({{"root"}});
    std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
    client->executeQuery(GDriveQuery::queryForFilesInsertWithObject(
                             file, GDriveUploadParameters::uploadParametersWithFileURL(source, "application/octet-stream")),
                         [&](auto result) { answer = std::move(result); });
    // The clock is not advanced, so the client has to ask the session and go on without waiting
    // first.
    env.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    const std::string total = std::to_string(content.size());
    // The second chunk arrived, so after asking the session the upload sends only the rest.
    EXPECT_EQ(losing->ranges, (std::vector<std::string>{"bytes 0-262143/" + total, "bytes 262144-524287/" + total,
                                                        "bytes */" + total, "bytes 524288-524387/" + total}));
    std::optional<platform::foundation::Result<std::string>> fetched;
    service->fetcherService()->fetcherWithURLString(*answer->value().file.downloadUrl)->beginFetchWithCompletionHandler(
        [&](auto data) { fetched = std::move(data); });
    env.runUntilIdle();
    ASSERT_TRUE(fetched && fetched->ok());
    // Equal content shows that the second chunk was neither stored twice nor skipped when the
    // upload went on.
    EXPECT_EQ(fetched->value(), content);
}

}  // namespace
}  // namespace velt::testing
