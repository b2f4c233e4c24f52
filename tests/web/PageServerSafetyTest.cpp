/*
 * Checks which requests the page server answers and what its answers may give away. A start token
 * in the address is exchanged for a session cookie; the page then needs the right Host and that
 * cookie, and an action needs the token in a header as well. Tests of these rules use send and
 * spell out the headers, while the others use fromPage, which asks as the page does. Files go out
 * by ids from the file registry. The sign-in redirect arrives without a cookie, and the fixture
 * records it and decides its outcome.
 */
#include <filesystem>
#include <fstream>

#include "platform/foundation/AppHome.h"
#include "web/FileRegistry.h"
#include "web/PageFixture.h"
#include "web/RequestGuard.h"

namespace velt::web::testing {
namespace {

namespace fs = std::filesystem;

void expectNoCrossOriginHeaders(const httplib::Result& result) {
    ASSERT_TRUE(result);
    // Calling rfind with position 0 tests for a prefix, as it can match only at the start of the
    // name.
    for (const auto& [name, value] : result->headers) {
        EXPECT_NE(name.rfind("Access-Control-", 0), 0u) << name << ": " << value;
    }
}

class PageServerSafetyTest : public PageFixture {};

TEST_F(PageServerSafetyTest, AnswersOnlyRequestsAddressedToItsOwnLoopbackName) {
    const std::string port = std::to_string(server->port());
    // The cookie is right every time, so the Host alone decides. The port has to be present and
    // equal, and nothing may follow it. The IPv6 loopback address is refused as well, because only
    // the two names at the top are accepted.
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"attacker.example:" + port, 403},
        {"127.0.0.1", 403},
        {"localhost:1", 403},
        {"127.0.0.1:" + port + ".attacker.example", 403},
        {"[::1]:" + port, 403},
    };
    for (const auto& c : cases) {
        auto result = send("GET", "/", {{"Host", c.host}, {"Cookie", cookie()}});
        ASSERT_TRUE(result) << c.host;
        EXPECT_EQ(result->status, c.status) << c.host;
        expectNoCrossOriginHeaders(result);
    }
}

TEST_F(PageServerSafetyTest, ExchangesTheStartTokenForAStrictHttpOnlyCookie) {
    auto exchanged = send("GET", "/?token=" + server->token(), {{"Host", host()}});
    ASSERT_TRUE(exchanged);
    EXPECT_EQ(exchanged->status, 303);
    EXPECT_EQ(exchanged->get_header_value("Location"), "/");
    const std::string setCookie = exchanged->get_header_value("Set-Cookie");
    EXPECT_NE(setCookie.find(cookie()), std::string::npos);
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);

    // As long as the real token, so that a check of the length alone would not be enough to refuse
    // it.
    auto wrongToken = send("GET", "/?token=" + std::string(server->token().size(), '0'), {{"Host", host()}});
    ASSERT_TRUE(wrongToken);
    EXPECT_EQ(wrongToken->status, 403);
    EXPECT_FALSE(wrongToken->has_header("Set-Cookie"));

    auto withoutCookie = send("GET", "/", {{"Host", host()}});
    ASSERT_TRUE(withoutCookie);
    EXPECT_EQ(withoutCookie->status, 403);
    // The refusal must not carry the token, since whoever reads it has not shown the cookie.
    EXPECT_EQ(withoutCookie->body.find(server->token()), std::string::npos);

    // A second program in the same browser, on another port, has its own session cookie beside ours:
    // the browser sends both here, and ours still opens the page.
    const std::string otherProgram = RequestGuard::cookieName(server->port() + 1) + "=" + std::string(server->token().size(), 'a');
    // The other program's cookie stands first, so reading only the first pair of the header would
    // lose ours.
    auto page = send("GET", "/", {{"Host", host()}, {"Cookie", otherProgram + "; " + cookie()}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The page script needs the token for its header; only a page holding the cookie gets it.
    EXPECT_NE(page->body.find(server->token()), std::string::npos);

    // Only the cookie named for this program's port is its session, whatever another name holds.
    for (const std::string& name : {RequestGuard::cookieName(server->port() + 1), std::string("velt_session")}) {
        auto elsewhere = send("GET", "/", {{"Host", host()}, {"Cookie", name + "=" + server->token()}});
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(elsewhere->status, 403) << name;
    }
}

// The icon every browser asks for on its first load is answered without an error, and like any
// other request only for the page holding the cookie.
TEST_F(PageServerSafetyTest, AnswersTheBrowsersIconRequestWithNoContent) {
    auto icon = send("GET", "/favicon.ico", {{"Host", host()}, {"Cookie", cookie()}});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 204);
    EXPECT_TRUE(icon->body.empty());
    auto withoutCookie = send("GET", "/favicon.ico", {{"Host", host()}});
    ASSERT_TRUE(withoutCookie);
    EXPECT_EQ(withoutCookie->status, 403);
}

TEST_F(PageServerSafetyTest, RefusesActionsWithoutBothTokenHeaderAndCookie) {
    const std::string tap = nlohmann::json{{"type", "tap"}, {"target", button->objectId()}}.dump();
    const std::string origin = "http://" + host();
    // Each case lacks or spoils one thing. The wrong header is the real token with one character
    // added, so comparing just the beginning would let it through.
    const struct {
        const char* what;
        httplib::Headers headers;
    } refused[] = {
        {"cookie only", {{"Host", host()}, {"Cookie", cookie()}}},
        {"header only", {{"Host", host()}, {"X-Velt-Token", server->token()}}},
        {"wrong header", {{"Host", host()}, {"Cookie", cookie()}, {"X-Velt-Token", server->token() + "0"}}},
        {"foreign origin", {{"Host", host()}, {"Cookie", cookie()}, {"X-Velt-Token", server->token()}, {"Origin", "http://attacker.example"}}},
        {"foreign host", {{"Host", "attacker.example"}, {"Cookie", cookie()}, {"X-Velt-Token", server->token()}}},
    };
    for (const auto& c : refused) {
        auto result = send("POST", "/api/action", c.headers, tap);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, 403) << c.what;
        // The label still has its first text, so the tap was refused before it had any effect and
        // not merely answered with an error.
        EXPECT_EQ(label->text(), "Waiting") << c.what;
    }
    // The same tap with everything in place, and with the page's own Origin, is carried out. This
    // shows that the refusals above were not due to the tap itself.
    auto accepted = send("POST", "/api/action", {{"Host", host()}, {"Cookie", cookie()}, {"X-Velt-Token", server->token()}, {"Origin", origin}}, tap);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200) << accepted->body;
    EXPECT_EQ(label->text(), "Changed");
}

// A well-formed action that the screen cannot carry out gets 409 and a reason. A type the server
// does not know gets 400.
TEST_F(PageServerSafetyTest, ReportsWhyTheScreenRefusedAnAction) {
    auto unknown = fromPage("POST", "/api/action", R"({"type":"tap","target":999999999})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 409);
    EXPECT_NE(unknown->body.find("no element with id 999999999"), std::string::npos);

    auto malformed = fromPage("POST", "/api/action", R"({"type":"fly"})");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);
}

TEST_F(PageServerSafetyTest, ServesFilesOnlyByIdsItIssuedForTheApplicationHome) {
    const fs::path inside = env.home().documents() / "notes.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // file is registered.
    std::ofstream(inside) << "inside the home";
    auto id = server->files().registerFile(inside);
    ASSERT_TRUE(id);
    auto served = fromPage("GET", "/files/" + *id);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "inside the home");
    // This policy makes a browser open the file in an origin of its own with scripts off, so an
    // HTML file from the home cannot act as the page.
    EXPECT_EQ(served->get_header_value("Content-Security-Policy"), "sandbox");

    // Lies beside the environment's root and not in it, so the test removes it by hand at the end.
    // The root's own name in it keeps runs with different roots apart.
    const fs::path outside = env.root().parent_path() / ("outside-" + env.root().filename().string() + ".txt");
    std::ofstream(outside) << "secret";
    const fs::path link = env.home().documents() / "link.txt";
    fs::create_symlink(outside, link);
    EXPECT_FALSE(server->files().registerFile(outside));
    // The link itself is inside the home, so its target has to be what counts.
    EXPECT_FALSE(server->files().registerFile(link));
    EXPECT_FALSE(server->files().registerFile(env.home().documents() / ".." / ".." / outside.filename()));

    for (const std::string& path : std::vector<std::string>{"/files/" + inside.string(), "/files/..%2F..%2Fetc%2Fpasswd", "/files/%2Fetc%2Fpasswd",
                                   "/files/f999", "/files/" + *id + "/../../etc/passwd", "/files/" + outside.string()}) {
        auto result = fromPage("GET", path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
        EXPECT_EQ(result->body.find("secret"), std::string::npos) << path;
    }

    // A file swapped for a link to the outside after its id was issued is no longer served.
    fs::remove(inside);
    fs::create_symlink(outside, inside);
    // The id is still the one issued for a real file, so the path has to be checked again when it
    // is served and not only when it is registered.
    auto swapped = fromPage("GET", "/files/" + *id);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->status, 404);
    fs::remove(outside);
}

// The landing page says what became of the return: "Signed in" only for one that a sign-in in progress
// took and that then ended well.
TEST_F(PageServerSafetyTest, HandsTheSignInRedirectToTheApplicationAndTellsTheTruthAboutIt) {
    struct Case {
        const char* what;
        bool taken;
        platform::foundation::Status outcome;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"linked", true, {}, 200, "Signed in. You can close this tab."},
        {"forged or old", false, {}, 400, "This sign-in is not in progress. Close this tab and start again from Velt Files."},
        {"refused", true, platform::foundation::Error{"OAuth2", 3, "Sign-in was refused: <b>no</b>"}, 400,
         "The sign-in did not complete: Sign-in was refused: &lt;b&gt;no&lt;/b&gt;"},
    };
    for (const auto& c : cases) {
        // These fixture fields set how the application responds to the redirect, so they must be
        // in place before the request. Clearing the list lets each case expect exactly one entry.
        redirects.clear();
        redirectTaken = c.taken;
        redirectOutcome = c.outcome;
        // No cookie is sent, and the redirect must work all the same: a browser holds back a
        // SameSite=Strict cookie when another site leads it here.
        auto result = send("GET", "/oauth/dropbox?code=abc&state=xyz", {{"Host", host()}});
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        EXPECT_NE(result->body.find(c.says), std::string::npos) << c.what << ": " << result->body;
        // The refused case contains "Sign-in" but not "Signed in", so the search tells success
        // from failure.
        EXPECT_EQ(result->body.find("Signed in") != std::string::npos, c.status == 200) << c.what;
        EXPECT_EQ(redirects, std::vector<std::string>{"http://" + host() + "/oauth/dropbox?code=abc&state=xyz"}) << c.what;
    }
}

}  // namespace
}  // namespace velt::web::testing
