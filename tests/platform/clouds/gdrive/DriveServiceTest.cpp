/*
 * Exercises the emulated Drive service in process: requests are built by hand and given straight
 * to DriveService::handle, with no socket between. The fixture starts a service over a fresh
 * directory and takes a token through the PKCE sign-in, so a test begins signed in, and call adds
 * that token to its requests. Several tests look past the answers at the files the service keeps
 * under root, such as its blobs, index and open uploads. The query filter is tested alone, without
 * a service.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud-emulator/DriveQueryFilter.h"
#include "cloud-emulator/DriveService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/WholeFile.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"
#include "support/TestEnvironment.h"

namespace velt::testing {
namespace {

using cloud_emulator::DriveService;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using nlohmann::json;

class DriveServiceTest : public ::testing::Test {
protected:
    // grantToken runs in the body because it sends requests through drive, which has to exist by
    // then. The token is still empty during those calls, so they go out without an Authorization
    // header.
    DriveServiceTest() : root(env.root() / "drive"), drive(std::make_unique<DriveService>(root)) { token = grantToken(); }

    // Builds one request and hands it to the service, returning the answer whatever its status;
    // checking that is left to the caller.
    EmulatorResponse call(const std::string& method, const std::string& path, std::map<std::string, std::string> query = {},
                          std::string body = {}, platform::net::Headers headers = {}) {
        EmulatorRequest request;
        request.method = method;
        request.path = path;
        request.query = std::move(query);
        request.body = std::move(body);
        request.headers = std::move(headers);
        // Nothing connects to this address. The service puts it at the front of the Location it
        // answers with, and the upload tests check for it there.
        request.baseUrl = "http://127.0.0.1:9/gdrive";
        // A header given by the caller wins, even an empty one. Passing {"Authorization", ""} is
        // how a test sends a request without the token while the fixture still holds it.
        if (!token.empty() && !request.headers.count("Authorization")) request.headers["Authorization"] = "Bearer " + token;
        return drive->handle(request);
    }

    // Plays the browser's part of the sign-in: asks for the consent page with the given challenge
    // and cuts the authorization code out of the link in its body.
    std::string codeFor(const std::string& challenge) {
        const auto page = call("GET", "/o/oauth2/v2/auth",
                               {{"client_id", "c"}, {"redirect_uri", "http://127.0.0.1:7/oauth/gdrive"}, {"response_type", "code"},
                                {"code_challenge", challenge}, {"code_challenge_method", "S256"}, {"state", "s1"}});
        const auto start = page.body.find("code=");
        EXPECT_NE(start, std::string::npos) << page.body;
        // EXPECT_NE does not leave the function, and ASSERT_NE cannot be used in one that returns
        // a value, so the missing code is handled by hand before start is used as an offset.
        if (start == std::string::npos) return {};
        const auto begin = start + std::string("code=").size();
        // The code ends at the next "&" or quote. Should neither follow, the length is far too
        // large and substr stops at the end of the page. The code is percent-encoded in the link,
        // and buildQuery encodes it again later, so it has to be decoded here.
        return platform::net::percentDecode(page.body.substr(begin, page.body.find_first_of("&\"", begin) - begin));
    }

    // Runs the sign-in from start to end: the challenge of a fresh verifier goes into codeFor,
    // then the code is exchanged together with the verifier itself. The client and redirect
    // address repeat those codeFor used. It returns the token without storing it, so the caller
    // must assign it.
    std::string grantToken() {
        const std::string verifier = platform::net::OAuth2Session::randomVerifier();
        const auto answer = call("POST", "/oauth2/token", {},
                                 platform::net::buildQuery({{"grant_type", "authorization_code"},
                                                            {"code", codeFor(platform::net::OAuth2Session::codeChallenge(verifier))},
                                                            {"client_id", "c"},
                                                            {"redirect_uri", "http://127.0.0.1:7/oauth/gdrive"},
                                                            {"code_verifier", verifier}}));
        EXPECT_EQ(answer.status, 200) << answer.body;
        return platform::foundation::parseJsonOrThrow(answer.body).value("access_token", "");
    }

    // Creates an item from metadata alone and returns it with its whole set of fields, since "*"
    // is asked for. Without parents in the metadata the item lands in the root folder.
    json create(const json& metadata) {
        const auto answer = call("POST", "/drive/v3/files", {{"fields", "*"}}, metadata.dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        return platform::foundation::parseJsonOrThrow(answer.body);
    }

    // Reads the stored bytes from disk, past the service, under the id of the file. A missing blob
    // also reads as an empty string, so a comparison with expected content is what shows that it
    // exists.
    std::string blob(const json& file) {
        std::ifstream in(root / "blobs" / file["id"].get<std::string>(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The order of these members matters. They are built from top to bottom, so root can be
    // derived from env and drive from root, and they are destroyed in reverse, so the service goes
    // before the environment that holds its directory.
    TestEnvironment env;
    std::filesystem::path root;
    // Held by pointer so that a test can put a new service over the same directory in its place.
    std::unique_ptr<DriveService> drive;
    // While this is empty, call sends no Authorization header of its own.
    std::string token;
};

TEST(DriveQueryFilterTest, UnderstandsTheFormsAFileManagerSends) {
    cloud_emulator::DriveItem item;
    item.id = "f1";
    item.name = "Report 2024.txt";
    item.mimeType = "text/plain";
    item.parents = {"P"};
    item.modifiedTime = "2024-05-01T10:00:00.000Z";
    // Stands in for the service's lookup of the alias: "root" means the folder P, the item's
    // parent, and other ids stand for themselves.
    const auto resolve = [](const std::string& id) { return id == "root" ? std::string("P") : id; };
    // On a name, contains ignores case and matches from the start: 'rep' finds "Report 2024.txt"
    // but '2024' does not, although the name holds it. The escaped quote in 'it\'s' must parse as
    // part of the text, not end it. An empty query matches the item.
    const std::pair<const char*, bool> cases[] = {
        {"'P' in parents", true},
        {"'root' in parents and trashed = false", true},
        {"'Q' in parents", false},
        {"trashed=true", false},
        {"name = 'Report 2024.txt'", true},
        {"name != 'Report 2024.txt'", false},
        {"name contains 'rep'", true},
        {"name contains '2024'", false},
        {"mimeType = 'application/vnd.google-apps.folder'", false},
        {"not mimeType contains 'image/' and ('X' in parents or 'P' in parents)", true},
        {"modifiedTime > '2024-01-01T00:00:00'", true},
        {"name = 'it\\'s'", false},
        {"", true},
    };
    for (const auto& [q, expected] : cases) {
        auto filter = cloud_emulator::DriveQueryFilter::parse(q, resolve);
        // The value is used on the next line, so a query that failed to parse has to end the test
        // here.
        ASSERT_TRUE(filter.ok()) << q;
        EXPECT_EQ(filter.value().matches(item), expected) << q;
    }
    // Broken syntax (a missing operand, an open quote, an open bracket) and fields the filter does
    // not know must both fail to parse, rather than quietly match nothing.
    for (const char* refused : {"'P' in", "name = ", "owner = 'x'", "name = 'open", "(trashed = false", "size > 3"})
        EXPECT_FALSE(cloud_emulator::DriveQueryFilter::parse(refused, resolve).ok()) << refused;
}

TEST_F(DriveServiceTest, RefusesCallsWithoutAValidTokenAndChecksThePkceVerifier) {
    EXPECT_EQ(call("GET", "/drive/v3/files", {}, {}, {{"Authorization", "Bearer forged"}}).status, 401);
    // From here on call sends no token, so the next request is refused for a missing one, not for
    // a wrong one. The sign-in requests further down work without it.
    token.clear();
    const auto missing = call("GET", "/drive/v3/files");
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(missing.body)["error"]["errors"][0]["reason"], "required");

    // The code is bound to the challenge of one verifier and redeemed with another. The remaining
    // parameters are right, so the mismatch alone must cause the refusal.
    const auto wrong = call("POST", "/oauth2/token", {},
                            platform::net::buildQuery({{"grant_type", "authorization_code"},
                                                       {"code", codeFor(platform::net::OAuth2Session::codeChallenge("a-verifier-of-ours"))},
                                                       {"client_id", "c"},
                                                       {"redirect_uri", "http://127.0.0.1:7/oauth/gdrive"},
                                                       {"code_verifier", "someone-elses-verifier"}}));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(wrong.body)["error"], "invalid_grant");
}

TEST_F(DriveServiceTest, KeepsDuplicateNamesAndSelectsTheAskedFields) {
    const json folder = create({{"name", "Dup"}, {"mimeType", "application/vnd.google-apps.folder"}});
    const json again = create({{"name", "Dup"}, {"mimeType", "application/vnd.google-apps.folder"}});
    // Names do not identify items in Drive, so a second folder of the same name is a new item with
    // its own id.
    EXPECT_NE(folder["id"], again["id"]);

    const auto defaults = platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files", {{"q", "name = 'Dup'"}}).body);
    EXPECT_EQ(defaults["files"].size(), 2u);
    // Without a fields parameter a listed file carries these four members and nothing else. The
    // comparison is of whole objects, so an extra member would fail it. The first folder created
    // is listed first.
    EXPECT_EQ(defaults["files"][0], (json{{"kind", "drive#file"}, {"id", folder["id"]}, {"name", "Dup"},
                                          {"mimeType", "application/vnd.google-apps.folder"}}));
    const auto chosen = platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files", {{"q", "name = 'Dup'"}, {"fields", "files(id)"}}).body);
    // The mask files(id) trims both levels: just files is left at the top, and just the id in each
    // file.
    EXPECT_EQ(chosen, (json{{"files", {{{"id", folder["id"]}}, {{"id", again["id"]}}}}}));
}

TEST_F(DriveServiceTest, ResumableSessionsAnswer308WithTheRangeUntilTheLastChunk) {
    // 256 KiB, or 262144 bytes, is the unit that chunks before the last must be a multiple of. Two
    // of them and three more bytes make a total of 524291, so the last chunk covers 524288-524290.
    const std::string chunk(256 * 1024, 'a');
    const auto opened = call("POST", "/upload/drive/v3/files", {{"uploadType", "resumable"}}, R"({"name":"big.bin"})",
                             {{"X-Upload-Content-Length", std::to_string(2 * chunk.size() + 3)}});
    ASSERT_EQ(opened.status, 200);
    const std::string location = opened.headers.at("Location");
    // rfind with position 0 tests for a prefix: a match can begin nowhere but at the start.
    ASSERT_EQ(location.rfind("http://127.0.0.1:9/gdrive/upload/drive/v3/files?", 0), 0u) << location;
    const auto query = platform::net::parseQuery(location.substr(location.find('?') + 1));
    // The query of the Location is what identifies the session, so it is sent back whole with each
    // chunk.
    const std::map<std::string, std::string> session(query.begin(), query.end());
    const std::string total = std::to_string(2 * chunk.size() + 3);
    auto put = [&](const std::string& range, const std::string& body) {
        // The empty Authorization header keeps the token out: the session address alone must be
        // enough to continue an upload.
        return call("PUT", "/upload/drive/v3/files", session, body, {{"Content-Range", range}, {"Authorization", ""}});
    };

    // What the store has saved: its index and the log of changes since.
    const auto saved = [this] {
        std::string text;
        for (const char* name : {"index.json", "index.log"}) {
            // A file that is missing counts as empty here, so the snapshots can be compared
            // whether or not the log has been written yet.
            const auto read = platform::foundation::readWholeFileText(root / name);
            text += std::string(name) + ":" + (read ? read.value() : std::string()) + "\n";
        }
        return text;
    };
    const std::string savedBeforeChunks = saved();

    // Ten bytes of 524291 are not the last chunk, so the multiple is enforced. The next request
    // starts again at byte 0, which shows that the refused bytes were not kept.
    EXPECT_EQ(put("bytes 0-9/" + total, std::string(10, 'a')).status, 400) << "short chunks must be 256 KiB multiples";
    auto first = put("bytes 0-262143/" + total, chunk);
    EXPECT_EQ(first.status, 308);
    // The end of the range is inclusive: 262144 bytes received are reported as 0-262143, and the
    // client goes on from 262144.
    EXPECT_EQ(first.headers.at("Range"), "bytes=0-262143");
    EXPECT_EQ(saved(), savedBeforeChunks) << "a chunk that is not the last stores no item";
    // A repeated chunk is not stored twice: the answer says where to go on.
    EXPECT_EQ(put("bytes 0-262143/" + total, chunk).headers.at("Range"), "bytes=0-262143");
    // A range of "*" with an empty body asks how far the upload has come and sends nothing.
    EXPECT_EQ(put("bytes */" + total, "").headers.at("Range"), "bytes=0-262143");
    EXPECT_EQ(put("bytes 262144-524287/" + total, chunk).status, 308);
    const auto last = put("bytes 524288-524290/" + total, "xyz");
    // The chunk that reaches the total is answered with 200 and the file instead of 308. It need
    // not be a multiple of 256 KiB.
    ASSERT_EQ(last.status, 200) << last.body;
    EXPECT_NE(saved(), savedBeforeChunks) << "the finished file is saved";
    const json file = platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files/" + platform::foundation::parseJsonOrThrow(last.body)["id"].get<std::string>(), {{"fields", "id,size"}}).body);
    // Drive gives sizes as decimal strings in JSON, so the size is compared with the text of the
    // total.
    EXPECT_EQ(file["size"], total);
    EXPECT_EQ(blob(file), chunk + chunk + "xyz");
    // Asked again (its last answer was lost on the way), a finished session answers with its file.
    const auto status = put("bytes */" + total, "");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(status.body)["id"], platform::foundation::parseJsonOrThrow(last.body)["id"]);
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files", {{"q", "name = 'big.bin'"}}).body)["files"].size(), 1u)
        << "asking again makes no second file";
}

TEST_F(DriveServiceTest, AResumableSessionExpiresAWeekAfterItOpened) {
    // The service takes its time from the test's clock from here on. This has to come before the
    // session is opened, so that its start and the later checks are measured on the same clock.
    drive->setNow([this] { return env.clock().now(); });
    const std::string chunk(256 * 1024, 'c');
    const std::string total = std::to_string(2 * chunk.size());
    const auto opened = call("POST", "/upload/drive/v3/files", {{"uploadType", "resumable"}}, R"({"name":"late.bin"})");
    ASSERT_EQ(opened.status, 200);
    const std::string location = opened.headers.at("Location");
    const auto query = platform::net::parseQuery(location.substr(location.find('?') + 1));
    const std::map<std::string, std::string> session(query.begin(), query.end());
    auto put = [&](const std::string& range, const std::string& body) {
        return call("PUT", "/upload/drive/v3/files", session, body, {{"Content-Range", range}, {"Authorization", ""}});
    };
    // A week is 604800 seconds, and this stops one second short of it.
    env.advanceBy(7 * 24 * 3600 - 1);
    EXPECT_EQ(put("bytes 0-262143/" + total, chunk).status, 308) << "still within its week";
    // Exactly one week after opening the session is already gone, so the limit itself lies outside
    // its life.
    env.advanceBy(1);
    // A chunk sent within the week does not make the session live longer.
    EXPECT_EQ(put("bytes */" + total, "").status, 404);
    // The range would follow on correctly from the first chunk, so the expiry alone explains the
    // refusal.
    EXPECT_EQ(put("bytes 262144-524287/" + total, chunk).status, 404);
    EXPECT_TRUE(std::filesystem::is_empty(root / "uploads")) << "its bytes go with it";
    token = grantToken();  // a week outlives any access token
    // The half-sent upload must not have left a file behind under its name.
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files", {{"q", "name = 'late.bin'"}}).body)["files"].size(), 0u);
}

TEST_F(DriveServiceTest, ServesByteRangesOfContent) {
    const std::string boundary = "b7f3e9a1";
    // The content is the 12 bytes "hello world\n". The CRLF before the closing boundary belongs to
    // the delimiter and must not be stored, otherwise the checksum and the totals of 12 below
    // would not hold.
    const std::string body = "--" + boundary + "\r\nContent-Type: application/json\r\n\r\n{\"name\":\"a.txt\"}\r\n--" + boundary +
                             "\r\nContent-Type: text/plain\r\n\r\nhello world\n\r\n--" + boundary + "--\r\n";
    const auto made = call("POST", "/upload/drive/v3/files", {{"uploadType", "multipart"}}, body,
                           {{"Content-Type", "multipart/related; boundary=" + boundary}});
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string path = "/drive/v3/files/" + platform::foundation::parseJsonOrThrow(made.body)["id"].get<std::string>();
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(call("GET", path, {{"fields", "md5Checksum"}}).body),
              (json{{"md5Checksum", "6f5902ac237024bdd0c176cb93063dc4"}}));
    EXPECT_FALSE(platform::foundation::parseJsonOrThrow(call("GET", path).body).contains("md5Checksum")) << "only when asked for";
    // Each row holds the Range sent, the status, the Content-Range expected, and the offset and
    // length of the body within the file. A length of -1 means the whole file. "bytes=-3" asks for
    // the last three bytes, so it starts at 12 - 3 = 9, and "bytes=12-" begins just past the last
    // byte, 11, and cannot be met.
    const std::tuple<const char*, int, const char*, std::uint64_t, std::int64_t> cases[] = {
        {"", 200, "", 0, -1},
        {"bytes=0-4", 206, "bytes 0-4/12", 0, 5},
        {"bytes=6-", 206, "bytes 6-11/12", 6, 6},
        {"bytes=-3", 206, "bytes 9-11/12", 9, 3},
        {"bytes=12-", 416, "bytes */12", 0, -1},
    };
    for (const auto& [range, status, contentRange, offset, length] : cases) {
        platform::net::Headers headers;
        // The first row has to send no Range header at all, which is not the same as an empty one.
        if (*range) headers["Range"] = range;
        const auto answer = call("GET", path, {{"alt", "media"}}, {}, headers);
        EXPECT_EQ(answer.status, status) << range;
        if (*contentRange) {
            EXPECT_EQ(answer.headers.at("Content-Range"), contentRange) << range;
        }
        // The answer does not carry the content itself but says which part of the stored file to
        // send, so that is what is checked. A 416 has no such part, and its last two columns go
        // unused.
        if (status != 416) {
            EXPECT_EQ(answer.bodyFileOffset, offset) << range;
            EXPECT_EQ(answer.bodyFileLength, length) << range;
        }
    }
}

// files.update with an upload, in each of its three forms, replaces the bytes of the same file (same
// id, new size and md5Checksum) and applies the metadata sent beside them.
TEST_F(DriveServiceTest, UpdatesTheContentOfAFileInEachUploadForm) {
    const json folder = create({{"name", "Moved here"}, {"mimeType", "application/vnd.google-apps.folder"}});
    struct Case {
        const char* form;
        const char* newName;  // sent as metadata; empty for the form that carries none
    };
    // The plain media form has room for the bytes alone, so its file must keep the name it had.
    const Case cases[] = {{"media", ""}, {"multipart", "renamed.txt"}, {"resumable", "resumed.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string name = std::string(c.form) + ".txt";
        // Each form gets a file of its own with the content "old". A media upload sends no
        // metadata, so the name is set by a separate PATCH.
        const json file = platform::foundation::parseJsonOrThrow(call("POST", "/upload/drive/v3/files", {{"uploadType", "media"}, {"fields", "id"}},
                                           "old", {{"Content-Type", "text/plain"}}).body);
        const std::string id = file["id"];
        ASSERT_EQ(call("PATCH", "/drive/v3/files/" + id, {}, json{{"name", name}}.dump()).status, 200);
        const std::string path = "/upload/drive/v3/files/" + id;
        // The parents are changed through the query, not the metadata: the file leaves the root
        // and enters the new folder in the same request that replaces its bytes.
        const std::map<std::string, std::string> query{
            {"uploadType", c.form}, {"fields", "id,name,size,md5Checksum,parents"}, {"addParents", folder["id"]},
            {"removeParents", "root"}};
        const std::string metadata = *c.newName ? json{{"name", c.newName}}.dump() : "";
        EmulatorResponse answer;
        if (std::string(c.form) == "media") {
            answer = call("PATCH", path, query, "hello world\n", {{"Content-Type", "text/plain"}});
        } else if (std::string(c.form) == "multipart") {
            const std::string body = "--b1\r\nContent-Type: application/json\r\n\r\n" + metadata +
                                     "\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhello world\n\r\n--b1--\r\n";
            answer = call("PATCH", path, query, body, {{"Content-Type", "multipart/related; boundary=b1"}});
        } else {
            // The first request carries the metadata and the query, and the bytes follow in a PUT
            // to the session it opens.
            const auto opened = call("PATCH", path, query, metadata, {{"Content-Type", "application/json; charset=UTF-8"}});
            ASSERT_EQ(opened.status, 200) << opened.body;
            const std::string location = opened.headers.at("Location");
            ASSERT_EQ(location.rfind("http://127.0.0.1:9/gdrive" + path + "?", 0), 0u) << location;
            const auto session = platform::net::parseQuery(location.substr(location.find('?') + 1));
            // All 12 bytes go in one chunk, so this answer is already the final one. The test adds
            // no fields or parents here: the choices made on opening have to reach the answer
            // through the session.
            answer = call("PUT", path, {session.begin(), session.end()}, "hello world\n",
                          {{"Content-Range", "bytes 0-11/12"}, {"Authorization", ""}});
        }
        ASSERT_EQ(answer.status, 200) << answer.body;
        // The same id shows that the file was updated and not replaced by another. The single
        // parent shows that the root was taken away as well as the folder added.
        EXPECT_EQ(platform::foundation::parseJsonOrThrow(answer.body), (json{{"id", id},
                                                  {"name", *c.newName ? c.newName : name.c_str()},
                                                  {"size", "12"},
                                                  {"md5Checksum", "6f5902ac237024bdd0c176cb93063dc4"},
                                                  {"parents", {folder["id"]}}}));
        EXPECT_EQ(blob(json{{"id", id}}), "hello world\n");
    }

    // What the service refuses: content for a folder or a native document, an unknown file, and the
    // POST that only files.create takes; a refused change leaves the old content.
    const json doc = create({{"name", "Notes"}, {"mimeType", "application/vnd.google-apps.document"}});
    const json kept = platform::foundation::parseJsonOrThrow(call("POST", "/upload/drive/v3/files", {{"uploadType", "media"}, {"fields", "id"}}, "kept").body);
    // Each row holds the method, the id, the query and the status expected. In the last one the
    // upload itself is fine and just the folder to add is unknown, so the parents have to be
    // checked before the old bytes are given up.
    const std::tuple<const char*, std::string, std::map<std::string, std::string>, int> refusals[] = {
        {"PATCH", folder["id"], {{"uploadType", "media"}}, 400},
        {"PATCH", doc["id"], {{"uploadType", "media"}}, 400},
        {"PATCH", "no-such-file", {{"uploadType", "media"}}, 404},
        {"POST", kept["id"], {{"uploadType", "media"}}, 405},
        {"PATCH", kept["id"], {{"uploadType", "media"}, {"addParents", "no-such-folder"}}, 404},
    };
    for (const auto& [method, id, query, status] : refusals) {
        const auto answer = call(method, "/upload/drive/v3/files/" + id, query, "new bytes");
        EXPECT_EQ(answer.status, status) << method << " " << id << ": " << answer.body;
    }
    // Two of the refused requests named this file, and neither may have touched its content.
    EXPECT_EQ(blob(kept), "kept");
}

// permissions.create as a share link asks for it, the refusals of the service, and the item showing
// itself shared afterwards.
TEST_F(DriveServiceTest, GrantsPermissionsAsTheServiceDoes) {
    const json file = create({{"name", "a.txt"}});
    const std::string path = "/drive/v3/files/" + file["id"].get<std::string>() + "/permissions";
    // The baseline: before a grant the item is not shared, so the true at the end comes from the
    // grants.
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files/" + file["id"].get<std::string>(), {{"fields", "shared"}}).body)["shared"], false);
    struct Case {
        json body;
        int status;
        json answer;  // with fields=id,type,role; null for a refusal
    };
    // The rows run in order against the same file. The first two both grant to anyone and answer
    // with the same id, the second changing the role from reader to writer. The others miss a
    // role, a type or the address or domain their type needs, or use an unknown word. Making
    // another user the owner is the one that gets 403 instead of 400.
    const Case cases[] = {
        {{{"type", "anyone"}, {"role", "reader"}, {"allowFileDiscovery", false}}, 200,
         {{"id", "anyoneWithLink"}, {"type", "anyone"}, {"role", "reader"}}},
        {{{"type", "anyone"}, {"role", "writer"}}, 200, {{"id", "anyoneWithLink"}, {"type", "anyone"}, {"role", "writer"}}},
        {{{"type", "anyone"}}, 400, nullptr},
        {{{"role", "reader"}}, 400, nullptr},
        {{{"type", "everyone"}, {"role", "reader"}}, 400, nullptr},
        {{{"type", "anyone"}, {"role", "boss"}}, 400, nullptr},
        {{{"type", "user"}, {"role", "reader"}}, 400, nullptr},
        {{{"type", "domain"}, {"role", "reader"}}, 400, nullptr},
        {{{"type", "user"}, {"role", "owner"}, {"emailAddress", "a@example.com"}}, 403, nullptr},
    };
    for (const Case& c : cases) {
        const auto answer = call("POST", path, {{"fields", "id,type,role"}}, c.body.dump());
        EXPECT_EQ(answer.status, c.status) << c.body << ": " << answer.body;
        // Refusals have a null answer, and just their status is compared.
        if (!c.answer.is_null()) {
            EXPECT_EQ(platform::foundation::parseJsonOrThrow(answer.body), c.answer) << c.body;
        }
    }
    // No fields are asked for here, so the default form of the answer is checked, which names its
    // kind.
    const json user = platform::foundation::parseJsonOrThrow(call("POST", path, {}, R"({"type":"user","role":"commenter","emailAddress":"a@example.com"})").body);
    EXPECT_EQ(user["kind"], "drive#permission");
    EXPECT_NE(user["id"], "anyoneWithLink");
    const json listed = platform::foundation::parseJsonOrThrow(call("GET", path).body)["permissions"];
    // Two grants succeeded for different receivers, and the refused ones must not have stored
    // anything.
    ASSERT_EQ(listed.size(), 2u) << listed;
    EXPECT_EQ(listed[0]["id"], "anyoneWithLink");
    EXPECT_EQ(listed[0]["role"], "writer") << "a second grant to anyone changed the first";
    EXPECT_EQ(listed[1]["id"], user["id"]);
    EXPECT_EQ(listed[1]["emailAddress"], "a@example.com");
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(call("GET", "/drive/v3/files/" + file["id"].get<std::string>(), {{"fields", "shared"}}).body)["shared"], true);
    // An unknown file is reported as missing although the body is a valid grant.
    EXPECT_EQ(call("POST", "/drive/v3/files/no-such-file/permissions", {}, R"({"type":"anyone","role":"reader"})").status, 404);
}

TEST_F(DriveServiceTest, DeletesFoldersWithTheirContentsAndSurvivesARestart) {
    const json keep = create({{"name", "keep"}, {"mimeType", "application/vnd.google-apps.folder"}});
    const json gone = create({{"name", "gone"}, {"mimeType", "application/vnd.google-apps.folder"}});
    // Its one parent is the folder about to be deleted, so nothing else keeps it alive.
    const json inner = create({{"name", "inner.txt"}, {"parents", {gone["id"]}}});
    EXPECT_EQ(call("DELETE", "/drive/v3/files/" + gone["id"].get<std::string>()).status, 204);
    // The request above named just the folder; the file inside has to go with it.
    EXPECT_EQ(call("GET", "/drive/v3/files/" + inner["id"].get<std::string>()).status, 404);

    // The new service is built, and reads the directory, before the assignment destroys the old
    // one. Whatever it is to find must therefore be on disk once each request was answered, not
    // written when the service shuts down.
    drive = std::make_unique<DriveService>(root);
    const auto listed = call("GET", "/drive/v3/files", {{"q", "'root' in parents"}});
    ASSERT_EQ(listed.status, 200) << "a token issued before the restart still works";
    // The deletion has to survive as well as the creation: one item is left in the root, and it is
    // the folder that was kept.
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(listed.body)["files"].size(), 1u);
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(listed.body)["files"][0]["id"], keep["id"]);
}

}  // namespace
}  // namespace velt::testing
