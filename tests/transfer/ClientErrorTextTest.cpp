/*
 * Runs clientErrorText over a table of errors, each paired with the text an alert should show.
 * Some messages must come through unchanged, some cleaned or shortened, and the rest must give way
 * to the caller's fallback. The rows vary domain, code and wording, since a transport error can
 * end either way.
 */
#include <gtest/gtest.h>

#include "platform/clouds/dropbox/DBError.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PosixError.h"
#include "platform/net/HttpTransport.h"
#include "state/ClientErrorText.h"

namespace velt::testing {
namespace {

using platform::foundation::Error;

// What a client's failure reads as in an alert: the service's own sentence, unless showing it would
// tell the program's insides or a secret, or it is no sentence at all.
TEST(ClientErrorTextTest, TheServicesWordsAreShownOnlyInASafeReadableForm) {
    // Read at run time because one row needs a message holding the real home path, which must lead
    // to the fallback.
    const std::string home = platform::foundation::AppHome::current().root().string();
    const std::string dropbox = platform::clouds::dropbox::kDBErrorDomain;
    const std::string transport = platform::net::kHttpTransportErrorDomain;
    // Long enough to be cut: the last row expects one é, 298 w's and an ellipsis, 300 characters
    // in all. The é and the ellipsis take several bytes each in UTF-8, so a limit counted in bytes
    // would cut elsewhere.
    const std::string longWords(400, 'w');
    const struct {
        const char* what;
        Error error;
        std::string shown;
    } cases[] = {
        {"a plain sentence", {dropbox, 409, "path/insufficient_space/.."}, "path/insufficient_space/.."},
        {"a connection's words", {transport, platform::net::kHostUnreachable, "The connection failed: Could not resolve host: x"},
         "The connection failed: Could not resolve host: x"},
        {"addresses with a key and a password", {dropbox, 500, "see https://me:pw@example.com/a?key=K or (HTTP://h.io?k=1) now"},
         "see https://example.com or (HTTP://h.io now"},
        {"credentials named in the text", {dropbox, 400, "client_secret=S refresh_token=R count=3 Bearer T"},
         "client_secret=<redacted> refresh_token=<redacted> count=3 Bearer <redacted>"},
        {"lines, tabs and bytes no one can read", {dropbox, 500, "two\r\n\tlines \x1b[31m\xff"}, "two lines \\x1B[31m\\xFF"},
        {"a page of markup", {dropbox, 502, "<html><body>Bad Gateway</body></html>"}, "fallback"},
        {"nothing said", {dropbox, 500, " \n "}, "fallback"},
        {"a file of this device", {transport, platform::net::kLocalFileFailed, "Could not write /tmp/x/.relay"}, "fallback"},
        {"a system call's failure", platform::foundation::posixError(5, "read"), "fallback"},
        {"a path in the application home", {dropbox, 0, "The file to upload cannot be read: " + home + "/Documents/a"},
         "fallback"},
        {"a text longer than an alert holds", {dropbox, 500, "\u00e9" + longWords}, "\u00e9" + std::string(298, 'w') + "\u2026"},
    };
    // A row that expects "fallback" proves its message was rejected, as that word is the second
    // argument here and stands in no message.
    for (const auto& c : cases) {
        EXPECT_EQ(clientErrorText(c.error, "fallback"), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace velt::testing
