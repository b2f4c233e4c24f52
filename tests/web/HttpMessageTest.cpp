/*
 * Checks on plain message values, with no server running, how a request target splits into path
 * and parameters and how headers are looked up and replaced.
 */
#include <gtest/gtest.h>

#include "web/HttpMessage.h"

namespace velt::web {
namespace {

TEST(HttpMessageTest, DecodesThePathAndTheQueryAsRoutesAndChecksSeeThem) {
    // A plus means a space only in the query, and malformed escapes stay as written. The query is
    // split before decoding, so x%26y remains one value; repeated names are kept and empty pieces
    // dropped.
    const struct {
        std::string target;
        std::string path;
        std::multimap<std::string, std::string> params;
    } cases[] = {
        {"/", "/", {}},
        {"/files/..%2F..%2Fetc%2Fpasswd", "/files/../../etc/passwd", {}},
        {"/a+b%zz%4", "/a+b%zz%4", {}},
        {"/oauth/dropbox?code=a%2Bb+c&state=x%26y&download", "/oauth/dropbox", {{"code", "a+b c"}, {"state", "x&y"}, {"download", ""}}},
        {"/?token=1&token=2&&", "/", {{"token", "1"}, {"token", "2"}}},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.target = c.target;
        request.splitTarget();
        EXPECT_EQ(request.path, c.path) << c.target;
        EXPECT_EQ(request.params, c.params) << c.target;
    }
}

TEST(HttpMessageTest, FindsHeadersWhateverTheirCaseAndCountsRepeats) {
    HttpRequest request;
    request.headers = {{"Host", "a"}, {"cookie", "x=1"}, {"COOKIE", "y=2"}};
    EXPECT_EQ(request.headerCount("host"), 1u);
    EXPECT_EQ(request.headerCount("Cookie"), 2u);
    // The index counts matching headers only, so 1 is COOKIE.
    EXPECT_EQ(request.header("Cookie", 1), "y=2");
    EXPECT_EQ(request.header("Origin"), "");
    EXPECT_FALSE(request.hasHeader("Origin"));

    HttpResponse response;
    response.headers = {{"Cache-Control", "no-store"}};
    // Replaces the old entry, spelling included, rather than adding a second.
    response.setHeader("cache-control", "max-age=3600");
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"cache-control", "max-age=3600"}}));
}

}  // namespace
}  // namespace velt::web
