#pragma once

#include <optional>
#include <string>

#include "platform/net/Url.h"

namespace cloud_emulator {

// Text that the emulated services' sign-in pages put into HTML, and the return addresses they build.
std::string htmlEscape(const std::string& text);
// The redirect address with the answer's query items appended after "?" or "&".
std::string withQuery(const std::string& uri, const platform::net::QueryItems& items);
// Where the link with this id on a sign-in page leads, as a browser follows it (htmlEscape undone);
// nothing when the page has no such link. What a person's tap on "Allow" or "Deny" does in the tests
// and benchmarks.
std::optional<std::string> linkOnSignInPage(const std::string& html, const std::string& id);

}  // namespace cloud_emulator
