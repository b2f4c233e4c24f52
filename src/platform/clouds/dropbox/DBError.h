#pragma once

#include <map>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::clouds::dropbox {

inline constexpr const char* kDBErrorDomain = "dropbox.com";

// A failed Dropbox request: why the service refused it, in a person's words, as the message; the HTTP
// status as the code (transport failures keep their own domain and code); and what the screens look up
// in `userInfo`: "path" (the path the request was made for), "error" (the service's tag chain,
// "path/not_found") and, for file loads, "destinationPath".
struct DBError : foundation::Error {
    std::map<std::string, std::string> userInfo;

    std::string description() const;
    // Whether the service's tag chain holds `tag` as one of its links: "path/conflict/file" has "conflict".
    bool hasTag(const std::string& tag) const;
};

}  // namespace platform::clouds::dropbox
