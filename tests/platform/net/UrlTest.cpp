/*
 * Checks that URLs, percent escapes and query strings are split, written and read back exactly,
 * and that a multipart body is framed byte for byte.
 */
#include "platform/net/Url.h"

#include <gtest/gtest.h>

#include "platform/net/MultipartRelatedBody.h"

namespace {

using platform::net::Url;

TEST(UrlTest, SplitsAbsoluteUrls) {
    struct Case {
        const char* text;
        const char* origin;
        int port;
        const char* path;
        const char* query;
    };
    // The origin has its host in lower case and leaves out a port that is the scheme's own (443,
    // 80), while the port field is filled in regardless. A missing path becomes "/", and the
    // fragment is dropped.
    const Case cases[] = {
        {"https://API.dropboxapi.com/2/files/list_folder", "https://api.dropboxapi.com", 443, "/2/files/list_folder", ""},
        {"http://127.0.0.1:8080/oauth/dropbox?code=a%2Bb&state=s#frag", "http://127.0.0.1:8080", 8080, "/oauth/dropbox",
         "code=a%2Bb&state=s"},
        {"http://emulator.invalid?x=1", "http://emulator.invalid", 80, "/", "x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->origin(), c.origin);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
    }
    // Port 99999 is above the largest possible, 65535, and a URL that carries a user name and
    // password is refused as a whole.
    for (const char* bad : {"ftp://host/x", "no scheme", "http://", "http://host:99999/", "https://user:pw@host/"}) {
        EXPECT_FALSE(Url::parse(bad).has_value()) << bad;
    }
}

TEST(UrlTest, EncodesAndDecodesPercentEscapes) {
    // The letter é is two bytes in UTF-8, so it gives two escapes, %C3%A9.
    EXPECT_EQ(platform::net::percentEncode("a b/c~é&="), "a%20b%2Fc~%C3%A9%26%3D");
    EXPECT_EQ(platform::net::percentEncode("/Photos/a b.png", true), "/Photos/a%20b.png");
    // Incomplete escapes stay as they are, and a plus becomes a space only when the second
    // argument asks for it.
    EXPECT_EQ(platform::net::percentDecode("a%20b+c%2x%"), "a b+c%2x%");
    EXPECT_EQ(platform::net::percentDecode("a%20b+c", true), "a b c");
}

TEST(UrlTest, QueriesRoundTrip) {
    const platform::net::QueryItems items{{"redirect_uri", "http://127.0.0.1:1/oauth/x"}, {"scope", "a b"}, {"e", ""}};
    const auto text = platform::net::buildQuery(items);
    EXPECT_EQ(text, "redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Foauth%2Fx&scope=a%20b&e=");
    // Empty parts between ampersands vanish, and a name without an equals sign gets an empty
    // value.
    const auto parsed = platform::net::parseQuery(text + "&&flag");
    EXPECT_EQ(parsed, (std::map<std::string, std::string>{
                          {"redirect_uri", "http://127.0.0.1:1/oauth/x"}, {"scope", "a b"}, {"e", ""}, {"flag", ""}}));
}

TEST(MultipartRelatedBodyTest, FramesMetadataAndMedia) {
    const platform::net::MultipartRelatedBody body("B0UND");
    EXPECT_EQ(body.contentType(), "multipart/related; boundary=B0UND");
    EXPECT_EQ(body.build(R"({"name":"a.png"})", "image/png", "PNG"),
              "--B0UND\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"name\":\"a.png\"}\r\n"
              "--B0UND\r\nContent-Type: image/png\r\n\r\nPNG\r\n--B0UND--\r\n");
    // Bodies made without a boundary must not share one.
    const platform::net::MultipartRelatedBody a;
    const platform::net::MultipartRelatedBody b;
    EXPECT_NE(a.contentType(), b.contentType());
}

}  // namespace
