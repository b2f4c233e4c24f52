/*
 * Tests the emulated Graph service by building requests and passing them straight to its handler,
 * with no network or client between. The fixture keeps the service's data under a temporary root
 * and signs API calls with a token issued at construction. URLs in the answers, such as next
 * pages, upload sessions, copy monitors and downloads, are absolute, so tests strip the base
 * address and feed the rest back through call(). Some steps within a test build on earlier ones,
 * for example a rename before an upload by the new name, so their order matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cloud-emulator/GraphService.h"
#include "cloud-emulator/GraphWire.h"
#include "platform/foundation/Json.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/QuickXorHash.h"
#include "platform/net/Url.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using cloud_emulator::GraphService;
using nlohmann::json;

// Handed to the service as its public address, and the prefix that tests cut from the URLs it
// answers. Nothing connects to the host, because requests go directly to handle().
constexpr const char* kBase = "http://emulator.test/graph";

class GraphServiceTest : public ::testing::Test {
protected:
    GraphServiceTest() : m_service(std::make_unique<GraphService>(m_env.root() / "graph")) {
        m_token = m_service->issueTokens().value().accessToken;
    }

    // The path is given decoded and without kBase. The status is left to the caller, so refusals
    // can be tested in the same way as successes.
    EmulatorResponse call(const std::string& method, const std::string& path, std::string body = {},
                          std::map<std::string, std::string> query = {}, cloud_emulator::Headers headers = {}) {
        EmulatorRequest request;
        request.method = method;
        request.path = path;
        request.baseUrl = kBase;
        request.query = std::move(query);
        request.headers = std::move(headers);
        // Only API paths get the fixture's token. Upload and download URLs lie outside "/v1.0/"
        // and go out bare, which matters because an upload URL refuses an Authorization header. A
        // header passed by the test wins, even an empty one, and that is how a test sends a call
        // without a token.
        if (path.starts_with("/v1.0/") && !request.headers.contains("Authorization"))
            request.headers["Authorization"] = "Bearer " + m_token;
        request.body = std::move(body);
        return m_service->handle(request);
    }
    std::string items(const std::string& id) { return "/v1.0/me/drive/items/" + id; }
    json parsed(const EmulatorResponse& response) { return platform::foundation::parseJson(response.body); }
    // Needs an answer with an "error" object: value() throws on the null that a missing key
    // yields. The token endpoint's "error" is a plain string, so the sign-in test reads it
    // directly.
    std::string errorCode(const EmulatorResponse& response) { return parsed(response)["error"].value("code", ""); }
    EmulatorResponse createFolder(const std::string& parent, const std::string& name, const std::string& behavior) {
        return call("POST", items(parent) + "/children",
                    json{{"name", name}, {"folder", json::object()}, {"@microsoft.graph.conflictBehavior", behavior}}.dump());
    }
    // Addresses the new file by its name below the parent, as in "items/<id>:/a.txt:/content".
    // Here the conflict behaviour travels in the query, since the body is the file's bytes;
    // createFolder() sends it in the body.
    EmulatorResponse upload(const std::string& parent, const std::string& name, const std::string& bytes,
                            const std::string& behavior) {
        return call("PUT", items(parent) + ":/" + name + ":/content", bytes, {{"@microsoft.graph.conflictBehavior", behavior}});
    }

    // Declared before m_service, because members are initialised in this order and the service is
    // built on a directory below m_env's root.
    velt::testing::TestEnvironment m_env;
    std::unique_ptr<GraphService> m_service;
    std::string m_token;
};

TEST_F(GraphServiceTest, RefusesNamesTheServiceForbids) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // Covers reserved characters, a space at either end, a trailing dot, device names in either
    // case, "desktop.ini", the "~$" prefix and "_vti_" inside a name. "a.b" shows that a dot
    // within a name is allowed.
    const std::vector<Case> cases = {
        {"Reports 2024", true}, {"Ünïcödé ☃ folder", true}, {"a.b", true},        {"a*b", false},
        {"a:b", false},         {"a<b", false},              {"a>b", false},      {"a?b", false},
        {"a|b", false},         {"a\\b", false},             {"a\"b", false},     {" lead", false},
        {"trail ", false},      {"ends.", false},            {"CON", false},      {"lpt1", false},
        {"desktop.ini", false}, {"~$draft", false},          {"x_vti_y", false},  {"..", false},
    };
    for (const Case& c : cases) {
        // The accepted names differ from one another, so "fail" cannot turn a permitted name into
        // a 409 clash.
        const EmulatorResponse response = createFolder(m_service->rootId(), c.name, "fail");
        if (c.accepted) {
            EXPECT_EQ(response.status, 201) << c.name;
            EXPECT_EQ(parsed(response)["name"], c.name);
        } else {
            EXPECT_EQ(response.status, 400) << c.name;
            EXPECT_EQ(errorCode(response), "invalidRequest") << c.name;
        }
    }
}

TEST_F(GraphServiceTest, NamesClashWithoutRegardToCaseAndRenameNumbersThem) {
    ASSERT_EQ(createFolder(m_service->rootId(), "Docs", "fail").status, 201);
    const EmulatorResponse clash = createFolder(m_service->rootId(), "docs", "fail");
    EXPECT_EQ(clash.status, 409);
    EXPECT_EQ(errorCode(clash), "nameAlreadyExists");
    // The number is added to the name as the caller spelled it, not as the existing folder is
    // spelled.
    EXPECT_EQ(parsed(createFolder(m_service->rootId(), "DOCS", "rename"))["name"], "DOCS 1");

    ASSERT_EQ(upload(m_service->rootId(), "a.txt", "one", "rename").status, 201);
    // For a file the number goes before the extension. The next upload of "a.txt" then gets 2 and
    // not 1, because "a 1.txt" clashes with "A 1.TXT" when case is ignored.
    EXPECT_EQ(parsed(upload(m_service->rootId(), "A.TXT", "two", "rename"))["name"], "A 1.TXT");
    EXPECT_EQ(parsed(upload(m_service->rootId(), "a.txt", "three", "rename"))["name"], "a 2.txt");
    EXPECT_EQ(errorCode(upload(m_service->rootId(), "a.txt", "x", "fail")), "nameAlreadyExists");

    // Replacing answers 200 where a new file gives 201, and the name stays taken by the item with
    // the new bytes.
    const EmulatorResponse replaced = upload(m_service->rootId(), "a.txt", "four", "replace");
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(m_service->contentOf(parsed(replaced)["id"]), "four");
}

TEST_F(GraphServiceTest, ApiCallsNeedAValidBearerToken) {
    // The explicit header keeps call() from adding the fixture's valid token.
    const EmulatorResponse missing = call("GET", "/v1.0/me/drive/root", {}, {}, {{"Authorization", "Bearer nope"}});
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(errorCode(missing), "InvalidAuthenticationToken");
    EXPECT_TRUE(missing.headers.contains("WWW-Authenticate"));

    EXPECT_EQ(call("GET", "/v1.0/me/drive/root").status, 200);
    // The same token worked one line earlier, so the 401 that follows can only come from its
    // expiry.
    ASSERT_TRUE(m_service->expireAccessTokens());
    EXPECT_EQ(call("GET", "/v1.0/me/drive/root").status, 401);
}

TEST_F(GraphServiceTest, ListsChildrenInPagesLinkedByNextLink) {
    const std::string folder = m_service->addFolder(m_service->rootId(), "Many").value();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(m_service->addFile(folder, "f" + std::to_string(i) + ".txt", "x"));

    std::vector<std::string> names;
    // Five files at two a page give pages of 2, 2 and 1, hence the three pages expected at the
    // end.
    EmulatorResponse page = call("GET", items(folder) + "/children", {}, {{"$top", "2"}});
    for (int pages = 1;; ++pages) {
        ASSERT_EQ(page.status, 200);
        const json body = parsed(page);
        for (const json& item : body["value"]) names.push_back(item["name"]);
        // The last page has no link, and the null default turns that into the loop's only regular
        // end.
        const json next = body.value("@odata.nextLink", json());
        if (next.is_null()) {
            EXPECT_EQ(pages, 3);
            break;
        }
        const auto url = platform::net::Url::parse(next.get<std::string>());
        ASSERT_TRUE(url);
        ASSERT_TRUE(next.get<std::string>().starts_with(kBase));
        // The link is an absolute, percent-encoded URL, while call() takes a decoded path without
        // the "/graph" part of kBase. Its query is passed on whole, because it says where the next
        // page begins.
        page = call("GET", platform::net::percentDecode(url->path.substr(std::string("/graph").size())), {},
                    platform::net::parseQuery(url->query));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt"}));
}

TEST_F(GraphServiceTest, ContentRedirectsToAPreSignedUrlThatHonoursRanges) {
    const std::string id = m_service->addFile(m_service->rootId(), "hello.txt", "hello world\n").value();
    const EmulatorResponse redirect = call("GET", items(id) + "/content");
    ASSERT_EQ(redirect.status, 302);
    const std::string location = redirect.headers.at("Location");
    ASSERT_TRUE(location.starts_with(std::string(kBase) + "/download/"));
    const std::string downloadPath = location.substr(std::string(kBase).size());

    // The download path is outside "/v1.0/", so this call carries no token; the URL alone grants
    // the access.
    const EmulatorResponse whole = call("GET", downloadPath);
    EXPECT_EQ(whole.status, 200);
    // An answer may name a file in bodyFile instead of filling body. The stored content is then
    // compared in place of the body.
    EXPECT_EQ(whole.bodyFile.empty() ? whole.body : *m_service->contentOf(id), "hello world\n");
    // Both ends of a range count: bytes 6 to 10 of the 12-byte "hello world\n" are the 5 bytes of
    // "world".
    const EmulatorResponse part = call("GET", downloadPath, {}, {}, {{"Range", "bytes=6-10"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.bodyFileOffset, 6u);
    EXPECT_EQ(part.bodyFileLength, 5);
    EXPECT_EQ(part.headers.at("Content-Range"), "bytes 6-10/12");
}

TEST_F(GraphServiceTest, UploadSessionTakesOrderedPartsOf320KiBMultiples) {
    const EmulatorResponse created = call("POST", items(m_service->rootId()) + ":/big.bin:/createUploadSession",
                                          json{{"item", {{"@microsoft.graph.conflictBehavior", "rename"}}}}.dump());
    ASSERT_EQ(created.status, 200);
    const std::string uploadPath = parsed(created)["uploadUrl"].get<std::string>().substr(std::string(kBase).size());
    const std::uint64_t part = 320 * 1024;
    // 327680 bytes plus 10, so the upload takes one full part and a short last one, which need not
    // be a multiple of 320 KiB.
    const std::string bytes(part + 10, 'z');
    // Content-Range names the last byte, not the one after it: put(327680, 10) sends "bytes
    // 327680-327689/327690".
    const auto put = [&](std::uint64_t first, std::uint64_t length) {
        return call("PUT", uploadPath, bytes.substr(first, length), {},
                    {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                                           std::to_string(bytes.size())}});
    };
    // This part and the next are refused without harming the session, as the first proper part is
    // still accepted after them.
    EXPECT_EQ(errorCode(put(part, 10)), "invalidRange");  // out of order
    EXPECT_EQ(put(0, 1000).status, 400);                  // not a multiple of 320 KiB
    const EmulatorResponse first = put(0, part);
    EXPECT_EQ(first.status, 202);
    // The expected range is left open at its end, here "327680-", and tells the client where to go
    // on.
    EXPECT_EQ(parsed(first)["nextExpectedRanges"][0], std::to_string(part) + "-");
    EXPECT_EQ(put(0, part).status, 416);  // overlap
    const EmulatorResponse last = put(part, 10);
    ASSERT_EQ(last.status, 201);
    EXPECT_EQ(parsed(last)["size"], bytes.size());
    EXPECT_EQ(m_service->contentOf(parsed(last)["id"]), bytes);
    // The last part ended the session, so its URL takes no further parts.
    EXPECT_EQ(call("PUT", uploadPath, "x", {}, {{"Content-Range", "bytes 0-0/1"}}).status, 404);
}

// Each accepted part pushes the session's expiry a week out; a week without one and the session is
// gone with what it had received.
TEST_F(GraphServiceTest, AnUploadSessionExpiresAWeekAfterItsLastPart) {
    // Ties the service to the test's clock, so that advanceBy() below can run a session out
    // without waiting.
    m_service->setClock([this] { return m_env.clock().now(); });
    // Works from the clock at the moment of the call, so it has to be called before time is
    // advanced again after the answer it is compared with.
    const auto inAWeek = [this] {
        const auto at = m_env.clock().now() + std::chrono::hours(24 * 7);
        return cloud_emulator::graphTimestamp(
            std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    };
    const EmulatorResponse created = call("POST", items(m_service->rootId()) + ":/big.bin:/createUploadSession");
    ASSERT_EQ(created.status, 200);
    EXPECT_EQ(parsed(created)["expirationDateTime"], inAWeek());
    const std::string uploadPath = parsed(created)["uploadUrl"].get<std::string>().substr(std::string(kBase).size());
    const std::uint64_t part = 320 * 1024;
    // Two full parts and one byte more, so the session is still open after the first part, and the
    // second part tried at the end would be in order if the session were alive.
    const std::string bytes(2 * part + 1, 'w');
    const auto put = [&](std::uint64_t first, std::uint64_t length) {
        return call("PUT", uploadPath, bytes.substr(first, length), {},
                    {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                                           std::to_string(bytes.size())}});
    };
    // Stops at 604799 seconds, one short of the week, where a part is still taken.
    m_env.advanceBy(7 * 24 * 3600 - 1);
    const EmulatorResponse first = put(0, part);
    ASSERT_EQ(first.status, 202) << "still within its week";
    EXPECT_EQ(parsed(first)["expirationDateTime"], inAWeek());
    // Now 1209598 seconds after creation, well past the first expiry, so the session can only be
    // alive because the part renewed it.
    m_env.advanceBy(7 * 24 * 3600 - 1);
    EXPECT_EQ(call("GET", uploadPath).status, 200) << "the part pushed the expiry out";
    // Completes exactly one week since the part, and that is already too late. The GET one second
    // earlier therefore did not extend the session as a part does.
    m_env.advanceBy(1);
    EXPECT_EQ(call("GET", uploadPath).status, 404);
    EXPECT_EQ(put(part, part).status, 404);
    // Received bytes wait in "scratch-" files in the content directory until the upload is
    // finished. An expired session must not leave one behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_env.root() / "graph" / "content"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("scratch-")) << "its bytes go with it";
}

TEST_F(GraphServiceTest, CopyAnswersWithAMonitorThatReportsProgressThenTheNewItem) {
    const std::string folder = m_service->addFolder(m_service->rootId(), "Target").value();
    const std::string id = m_service->addFile(m_service->rootId(), "a.txt", "abc").value();
    const EmulatorResponse accepted =
        call("POST", items(id) + "/copy", json{{"parentReference", {{"id", folder}}}}.dump());
    ASSERT_EQ(accepted.status, 202);
    const std::string monitor = accepted.headers.at("Location").substr(std::string(kBase).size());
    // The empty header stops call() from adding a token, so this also shows that the monitor
    // answers without one. The first query finds the copy in progress and the second finds it
    // done, with no clock moved between them.
    EXPECT_EQ(parsed(call("GET", monitor, {}, {}, {{"Authorization", ""}}))["status"], "inProgress");
    const json done = parsed(call("GET", monitor));
    EXPECT_EQ(done["status"], "completed");
    EXPECT_NE(done["resourceId"], id);
    EXPECT_EQ(m_service->contentOf(done["resourceId"]), "abc");
    // The copy kept the name "a.txt", and the lookup finds it in the target under a different
    // case.
    EXPECT_EQ(m_service->childId(folder, "A.TXT"), done["resourceId"].get<std::string>());

    // The first copy now holds the name in the target, so this one is refused at the request
    // itself, with no monitor to follow.
    EXPECT_EQ(errorCode(call("POST", items(id) + "/copy", json{{"parentReference", {{"id", folder}}}}.dump())),
              "nameAlreadyExists");
}

TEST_F(GraphServiceTest, PatchRenamesAndMovesButNeverIntoItself) {
    const std::string outer = m_service->addFolder(m_service->rootId(), "Outer").value();
    const std::string inner = m_service->addFolder(outer, "Inner").value();
    const std::string file = m_service->addFile(m_service->rootId(), "a.txt", "abc").value();

    EXPECT_EQ(parsed(call("PATCH", items(file), json{{"name", "b.txt"}}.dump()))["name"], "b.txt");
    // The move names the new parent by id only. The path in the answer is worked out by the
    // service from the folders above the item.
    const json moved = parsed(call("PATCH", items(file), json{{"parentReference", {{"id", inner}}}}.dump()));
    EXPECT_EQ(moved["parentReference"]["id"], inner);
    EXPECT_EQ(moved["parentReference"]["path"], "/drive/root:/Outer/Inner");
    // Inner lies within Outer, so this move would cut both off from the root.
    EXPECT_EQ(call("PATCH", items(outer), json{{"parentReference", {{"id", inner}}}}.dump()).status, 400);
    EXPECT_EQ(errorCode(call("PATCH", items("nope"), json{{"name", "x"}}.dump())), "itemNotFound");

    // The file was moved into Outer/Inner above, so its disappearance shows that a delete reaches
    // items more than one level down.
    EXPECT_EQ(call("DELETE", items(outer)).status, 204);
    EXPECT_EQ(errorCode(call("GET", items(file))), "itemNotFound");
}

// The eTag moves with every change of an item; the cTag with its content alone: a rename or a move of
// the item keeps it, new bytes give a new one, and a folder's moves with anything below it.
TEST_F(GraphServiceTest, TheContentTagKeepsThroughARenameAndMovesWithTheContent) {
    const std::string folder = m_service->addFolder(m_service->rootId(), "Folder").value();
    const std::string file = m_service->addFile(folder, "a.txt", "abc").value();
    // Reads the item afresh and gives the eTag first and the cTag second. A missing tag reads as
    // an empty string.
    const auto tags = [&](const std::string& id) {
        const json item = parsed(call("GET", items(id)));
        return std::pair{item.value("eTag", ""), item.value("cTag", "")};
    };
    const auto [fileETag, fileCTag] = tags(file);
    const auto [folderETag, folderCTag] = tags(folder);

    ASSERT_EQ(call("PATCH", items(file), json{{"name", "b.txt"}}.dump()).status, 200);
    ASSERT_EQ(call("PATCH", items(folder), json{{"name", "Renamed"}}.dump()).status, 200);
    EXPECT_NE(tags(file).first, fileETag);
    EXPECT_EQ(tags(file).second, fileCTag) << "a rename changed the file's content tag";
    EXPECT_NE(tags(folder).first, folderETag);
    // Taken again after the renames, because the file's rename is itself a change below the folder
    // and may have moved this tag. The last check then measures the upload alone.
    const std::string folderCTagAfterRenames = tags(folder).second;

    // The name must be the one given by the rename: "b.txt" replaces the bytes of the same item,
    // whereas "a.txt" would create a second file and leave this file's tags alone.
    ASSERT_LT(upload(folder, "b.txt", "new bytes", "replace").status, 300);
    EXPECT_NE(tags(file).second, fileCTag) << "new bytes kept the file's content tag";
    EXPECT_NE(tags(folder).second, folderCTagAfterRenames) << "a change below the folder kept its content tag";
}

TEST_F(GraphServiceTest, CreateLinkAnswersNewThenExistingViewLink) {
    const std::string id = m_service->addFile(m_service->rootId(), "a.txt", "abc").value();
    const EmulatorResponse created = call("POST", items(id) + "/createLink", json{{"type", "view"}}.dump());
    EXPECT_EQ(created.status, 201);
    const std::string url = parsed(created)["link"]["webUrl"];
    EXPECT_TRUE(url.starts_with(std::string(kBase) + "/share/"));
    // Asking again for the same type of link makes no second one, hence 200 instead of 201 and an
    // unchanged URL.
    const EmulatorResponse again = call("POST", items(id) + "/createLink", json{{"type", "view"}}.dump());
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(parsed(again)["link"]["webUrl"], url);
}

TEST_F(GraphServiceTest, SignInChecksTheCodeVerifierAndRotatesRefreshTokens) {
    const std::string verifier = platform::net::OAuth2Session::randomVerifier();
    // Plays the browser's part: requests the consent page, cuts out the link back to the redirect
    // address and returns its code. The code is bound to the challenge made from verifier, so only
    // that verifier can redeem it.
    const auto authorize = [&] {
        const EmulatorResponse page = call("GET", "/login/consumers/oauth2/v2.0/authorize", {},
                                           {{"client_id", "ABCDEF0123456789"}, {"response_type", "code"},
                                            {"redirect_uri", "http://127.0.0.1:9000/oauth/live"},
                                            {"scope", "Files.ReadWrite offline_access"}, {"state", "s1"},
                                            {"code_challenge", platform::net::OAuth2Session::codeChallenge(verifier)},
                                            {"code_challenge_method", "S256"}});
        // The link runs from the redirect address to the next double quote. Without such a link
        // find() gives npos and substr() throws, which ends the test here.
        const std::size_t start = page.body.find("http://127.0.0.1:9000/oauth/live?");
        const std::string link = page.body.substr(start, page.body.find('"', start) - start);
        EXPECT_NE(link.find("state=s1"), std::string::npos);
        const auto query = platform::net::parseQuery(link.substr(link.find('?') + 1));
        return query.at("code");
    };
    // Posts the form in the body. The path is outside "/v1.0/", so no bearer token is added.
    const auto token = [&](const std::map<std::string, std::string>& form) {
        platform::net::QueryItems items(form.begin(), form.end());
        return call("POST", "/login/consumers/oauth2/v2.0/token", platform::net::buildQuery(items));
    };
    const std::map<std::string, std::string> exchange = {{"grant_type", "authorization_code"},
                                                         {"client_id", "ABCDEF0123456789"},
                                                         {"redirect_uri", "http://127.0.0.1:9000/oauth/live"}};

    // Uses a code of its own, so the refusal is due to the verifier and the exchange further down
    // does not depend on what became of this code.
    auto wrong = exchange;
    wrong["code"] = authorize();
    wrong["code_verifier"] = platform::net::OAuth2Session::randomVerifier();
    const EmulatorResponse refused = token(wrong);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(parsed(refused)["error"], "invalid_grant");

    auto right = exchange;
    right["code"] = authorize();
    right["code_verifier"] = verifier;
    const json tokens = parsed(token(right));
    ASSERT_TRUE(tokens.contains("refresh_token"));
    EXPECT_EQ(token(right).status, 400);  // a code is good once

    // Holds the first refresh token, so the form can be sent twice: once to renew and once to show
    // that renewing has used the token up.
    const std::map<std::string, std::string> refresh = {
        {"grant_type", "refresh_token"}, {"client_id", "ABCDEF0123456789"}, {"refresh_token", tokens["refresh_token"]}};
    const json renewed = parsed(token(refresh));
    EXPECT_NE(renewed.value("access_token", ""), "");
    EXPECT_EQ(token(refresh).status, 400);  // the old refresh token was replaced
}

TEST_F(GraphServiceTest, DriveAndSignInsSurviveARestart) {
    const std::string folder = m_service->addFolder(m_service->rootId(), "Kept").value();
    ASSERT_TRUE(m_service->addFile(folder, "note.txt", "still here"));
    ASSERT_TRUE(m_service->markAsAlbum(folder));
    // The new service is constructed before the assignment destroys the old one. What it loads on
    // construction must therefore be on disk already, not written by the old one's destructor.
    m_service = std::make_unique<GraphService>(m_env.root() / "graph");

    // Still signed with the token from the first service, so a 401 here would mean that sign-ins
    // were lost in the restart.
    const json listing = parsed(call("GET", items(folder) + "/children"));
    ASSERT_EQ(listing["value"].size(), 1u);
    EXPECT_EQ(listing["value"][0]["name"], "note.txt");
    EXPECT_EQ(m_service->contentOf(listing["value"][0]["id"]), "still here");
    EXPECT_TRUE(parsed(call("GET", items(folder)))["bundle"].contains("album"));
}

}  // namespace

namespace {

// Where the emulator once answered what the service refuses, or left out what the service documents.
TEST_F(GraphServiceTest, AnswersAsTheServiceDocuments) {
    const std::string root = m_service->rootId();
    const std::string folder = m_service->addFolder(root, "Target").value();
    const std::string file = m_service->addFile(root, "a.txt", "abc").value();
    // Read once, before the cases run, and used by the If-Match case below. No case before that
    // one may change the file, or this tag would be stale.
    const std::string eTag = parsed(call("GET", items(file)))["eTag"];
    const auto sessionUrl = [&](const std::string& name) {
        const auto created = call("POST", items(root) + ":/" + name + ":/createUploadSession");
        return parsed(created)["uploadUrl"].get<std::string>().substr(std::string(kBase).size());
    };
    // Sets the status a finished monitor answers with, then asks twice, since the first query only
    // reports progress. The status is part of the copy's name ("copy 303.txt", "copy 202.txt"), so
    // the two copies do not clash in the target.
    const auto finishedCopy = [&](int doneStatus) {
        m_service->setCopyDoneStatus(doneStatus);
        const auto accepted = call("POST", items(file) + "/copy",
                                   json{{"parentReference", {{"driveId", GraphService::driveId()}, {"id", folder}}},
                                        {"name", "copy " + std::to_string(doneStatus) + ".txt"}}.dump());
        const std::string monitor = accepted.headers.at("Location").substr(std::string(kBase).size());
        call("GET", monitor);
        return call("GET", monitor);
    };
    struct Case {
        const char* what;
        std::function<bool()> holds;
    };
    // The cases run in this order on one service and share the file. It has to be still there and
    // named "a.txt" at the end, because the last case looks for that name on its page.
    const std::vector<Case> cases = {
        {"the drive tells its id", [&] { return parsed(call("GET", "/v1.0/me/drive"))["id"] == GraphService::driveId(); }},
        {"items carry webUrl", [&] { return parsed(call("GET", items(file))).value("webUrl", "").starts_with(kBase); }},
        {"files carry their quickXorHash",
         [&] {
             platform::net::QuickXorHash hash;
             hash.update("abc", 3);
             return parsed(call("GET", items(file)))["file"]["hashes"]["quickXorHash"] == hash.base64();
         }},
        {"$select trims the fields",
         [&] {
             // Exactly two fields may be left, the ones asked for; a size of 3 would mean that
             // something untrimmed came along.
             const json listing = parsed(call("GET", items(root) + "/children", {}, {{"$select", "id,name"}}));
             return listing["value"][0].size() == 2 && listing["value"][0].contains("name");
         }},
        {"a finished copy's monitor answers 303 to the new item",
         [&] {
             // The id is percent-encoded before the comparison, because Location is a URL while
             // resourceId in the body is the plain id.
             const auto done = finishedCopy(303);
             return done.status == 303 && parsed(done)["status"] == "completed" &&
                    done.headers.at("Location").ends_with(
                        "/items/" + platform::net::percentEncode(parsed(done)["resourceId"].get<std::string>()));
         }},
        {"or 202 with the same body",
         [&] { const auto done = finishedCopy(202); return done.status == 202 && parsed(done)["status"] == "completed"; }},
        {"a stale If-Match is refused with 412",
         [&] {
             // The tag is well formed but matches no version of the file. Both requests must leave
             // the file as it was, since the cases below go on using it.
             return call("PATCH", items(file), R"({"name":"b.txt"})", {}, {{"If-Match", "\"{x},0\""}}).status == 412 &&
                    call("DELETE", items(file), {}, {}, {{"If-Match", "\"{x},0\""}}).status == 412;
         }},
        {"a current If-Match is taken",
         [&] { return call("PATCH", items(file), R"({"name":"a.txt"})", {}, {{"If-Match", eTag}}).status == 200; }},
        {"a move by parentReference.path is refused, never a silent no-op",
         [&] {
             return call("PATCH", items(file), R"({"parentReference":{"path":"/drive/root:/Target"}})").status == 400;
         }},
        {"an upload URL refuses an Authorization header",
         [&] {
             // The range fits the single byte sent, so only the Authorization header can be the
             // reason for the refusal.
             return call("PUT", sessionUrl("c.bin"), "x", {},
                         {{"Content-Range", "bytes 0-0/1"}, {"Authorization", "Bearer " + m_token}}).status == 401;
         }},
        {"a finished session answers its item",
         [&] {
             // Two bytes out of two finish the upload in a single part, so the GET that follows
             // meets a finished session.
             const std::string url = sessionUrl("d.bin");
             call("PUT", url, "xy", {}, {{"Content-Range", "bytes 0-1/2"}});
             const auto status = call("GET", url);
             return status.status == 200 && m_service->contentOf(parsed(status)["id"]) == "xy";
         }},
        {"or, when set to forget finished sessions, 404 while the item is stored",
         [&] {
             // The setting lasts beyond this case, so it is switched back before the result is
             // returned. In the condition below, stored is tested first, and childId() is looked
             // up only when the upload went through.
             m_service->setForgetsFinishedUploadSessions(true);
             const std::string url = sessionUrl("e.bin");
             const bool stored = call("PUT", url, "xyz", {}, {{"Content-Range", "bytes 0-2/3"}}).status == 201;
             const auto status = call("GET", url);
             m_service->setForgetsFinishedUploadSessions(false);
             return stored && status.status == 404 && errorCode(status) == "itemNotFound" &&
                    m_service->contentOf(*m_service->childId(root, "e.bin")) == "xyz";
         }},
        {"an item's webUrl opens a page naming it",
         [&] {
             const std::string webUrl = parsed(call("GET", items(file)))["webUrl"];
             // webUrl is absolute and percent-encoded, so it is stripped and decoded in the same
             // way as a next link.
             const auto page = call("GET", platform::net::percentDecode(webUrl.substr(std::string(kBase).size())));
             return page.status == 200 && page.headers.at("Content-Type").starts_with("text/html") &&
                    page.body.find("<h1>a.txt</h1>") != std::string::npos;
         }},
    };
    // A failing case does not stop the others, and its text in the table says which rule was
    // broken.
    for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

// A folder shared from another person's drive shows in the root through remoteItem only, and is
// reached through its own drive.
TEST_F(GraphServiceTest, ServesAFolderSharedFromAnotherDrive) {
    const std::string shared = m_service->shareFolderFromAnotherDrive("Team").value();
    ASSERT_TRUE(m_service->addFile(shared, "plan.txt", "p").ok());
    // Nothing else was added to the user's root, so the shared folder's entry is the first and
    // only child.
    const json entry = parsed(call("GET", items(m_service->rootId()) + "/children"))["value"][0];
    // The entry itself does not say that it is a folder. A client has to look inside remoteItem
    // for that, and for the id and drive to use.
    EXPECT_FALSE(entry.contains("folder"));
    EXPECT_EQ(entry["remoteItem"]["id"], shared);
    EXPECT_EQ(entry["remoteItem"]["parentReference"]["driveId"], GraphService::sharingDriveId());
    EXPECT_TRUE(entry["remoteItem"].contains("folder"));
    // The id belongs to the sharing drive, so it must be paired with that drive's id; the last
    // check shows that the user's own drive does not know it.
    const std::string drivePath = "/v1.0/drives/" + GraphService::sharingDriveId() + "/items/" + shared;
    const json children = parsed(call("GET", drivePath + "/children"));
    ASSERT_EQ(children["value"].size(), 1u);
    EXPECT_EQ(children["value"][0]["parentReference"]["driveId"], GraphService::sharingDriveId());
    EXPECT_EQ(call("GET", items(shared)).status, 404) << "not an item of the user's own drive";
}

// Graph refuses items of another person's drive to a token without a ".All" file scope, and a
// refresh keeps the grant of its sign-in.
TEST_F(GraphServiceTest, ReachesAnotherPersonsDriveOnlyWithAnAllScope) {
    const std::string shared = m_service->shareFolderFromAnotherDrive("Team").value();
    const std::string own = m_service->addFile(m_service->rootId(), "mine.txt", "m").value();
    const std::string sharedPath = "/v1.0/drives/" + GraphService::sharingDriveId() + "/items/" + shared;
    // The statuses expected for reading an own item, listing the shared folder, creating a folder
    // in it and copying an own file into it.
    struct Case {
        std::string scope;
        int ownRead, otherRead, otherWrite, copyIn;
    };
    // Copying into the other drive counts as writing there: read access to that drive is not
    // enough, although the source is the user's own file. With the full scope a folder answers 201
    // and a copy 202.
    const std::vector<Case> cases = {
        {"Files.ReadWrite offline_access", 200, 403, 403, 403},
        {"Files.Read.All offline_access", 200, 200, 403, 403},
        {"Files.ReadWrite.All offline_access", 200, 200, 201, 202},
    };
    int folders = 0;
    for (const Case& c : cases) {
        const auto tokens = m_service->issueTokens(c.scope).value();
        // Two rounds for the same scope: first with the access token as issued, then with an empty
        // string, which stands for a token still to be fetched by refresh.
        for (const std::string& access : {tokens.accessToken, std::string()}) {
            std::string token = access;
            if (token.empty()) {  // the same grant, renewed through its refresh token
                const auto renewed = call("POST", "/login/consumers/oauth2/v2.0/token",
                                          platform::net::buildQuery({{"grant_type", "refresh_token"},
                                                                     {"client_id", "ABCDEF0123456789"},
                                                                     {"refresh_token", tokens.refreshToken}}));
                token = parsed(renewed).value("access_token", "");
                // The answer names the file scope without "offline_access": "Files.Read.All
                // offline_access" is cut at the space to "Files.Read.All".
                EXPECT_EQ(parsed(renewed)["scope"], c.scope.substr(0, c.scope.find(' '))) << c.scope;
            }
            const cloud_emulator::Headers bearer = {{"Authorization", "Bearer " + token}};
            // The six rounds work on one shared folder, so a counter gives them names from "Made
            // 1" to "Made 6". With a fixed name the second permitted round would meet a clash
            // instead of the status under test.
            const std::string folder = "Made " + std::to_string(++folders);
            EXPECT_EQ(call("GET", items(own), {}, {}, bearer).status, c.ownRead) << c.scope;
            EXPECT_EQ(call("GET", sharedPath + "/children", {}, {}, bearer).status, c.otherRead) << c.scope;
            const auto made = call("POST", sharedPath + "/children", json{{"name", folder}, {"folder", json::object()}}.dump(),
                                   {}, bearer);
            EXPECT_EQ(made.status, c.otherWrite) << c.scope;
            if (made.status == 403) {
                EXPECT_EQ(errorCode(made), "accessDenied") << c.scope;
            }
            // The copy gets the round's name with ".txt" added, so it does not clash with the
            // folder just made beside it.
            const auto copy = call("POST", items(own) + "/copy",
                                   json{{"parentReference", {{"driveId", GraphService::sharingDriveId()}, {"id", shared}}},
                                        {"name", folder + ".txt"}}.dump(),
                                   {}, bearer);
            EXPECT_EQ(copy.status, c.copyIn) << c.scope;
        }
    }
}

}  // namespace
