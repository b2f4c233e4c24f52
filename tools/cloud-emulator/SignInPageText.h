#pragma once

#include <string>

#include "platform/net/Url.h"

namespace cloud_emulator {

// Text that the emulated services' sign-in pages put into HTML, and the return addresses they build.
std::string htmlEscape(const std::string& text);
// The redirect address with the answer's query items appended after "?" or "&".
std::string withQuery(const std::string& uri, const platform::net::QueryItems& items);

}  // namespace cloud_emulator
