#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

namespace platform::net {

// Whether the clouds can be reached: a short TCP connect to the configured Dropbox API host, whose
// answer is kept for a few seconds so that screens may ask freely. Main run loop only.
class Reachability {
public:
    static bool isReachable();
    // Tests fix the answer; none returns to real checks.
    static void setOverride(std::optional<bool> reachable);

private:
    static bool probe(const std::string& url);
};

}  // namespace platform::net
