/*
 * Checks that an address escaped into a sign-in page comes back unchanged when the link is looked
 * up by its id, and that a link which cannot be read gives no value.
 */
#include "cloud-emulator/SignInPageText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cloud_emulator::htmlEscape;
using cloud_emulator::linkOnSignInPage;

// A page as the emulated services write it: an address that needs every escape, and a second link.
std::string consentPage(const std::string& allow, const std::string& deny) {
    return "<p>Allow access?</p><p><a id=\"allow\" href=\"" + htmlEscape(allow) + "\">Allow</a> <a id=\"deny\" href=\"" +
           htmlEscape(deny) + "\">Deny</a></p>";
}

TEST(SignInPageTextTest, ALinkIsFollowedAsWrittenBeforeItsEscapes) {
    // The address already contains a literal &amp;, so undoing the escapes twice would shorten it
    // to a bare ampersand and fail.
    const std::string allow = "http://127.0.0.1:7/oauth?code=a&state=<s>\"'&amp;";
    const std::string deny = "http://127.0.0.1:7/oauth?error=access_denied&state=s";
    const std::string page = consentPage(allow, deny);
    EXPECT_EQ(linkOnSignInPage(page, "allow"), allow);
    EXPECT_EQ(linkOnSignInPage(page, "deny"), deny);
}

TEST(SignInPageTextTest, APageWithoutTheLinkGivesNothing) {
    // The cases are an id the page lacks, an empty address, and an address whose closing quote
    // never comes.
    EXPECT_EQ(linkOnSignInPage(consentPage("http://a/", "http://b/"), "cancel"), std::nullopt);
    EXPECT_EQ(linkOnSignInPage("<a id=\"allow\" href=\"\">Allow</a>", "allow"), std::nullopt);
    EXPECT_EQ(linkOnSignInPage("<a id=\"allow\" href=\"http://a/", "allow"), std::nullopt);
}

}  // namespace
