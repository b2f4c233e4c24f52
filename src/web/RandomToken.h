#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace velt::web {

// Unguessable secrets for the page: the start-up token and nothing else that needs to be secret.
class RandomToken {
public:
    // `bytes` random bytes from the kernel, as lowercase hex.
    static platform::foundation::Result<std::string> generate(std::size_t bytes = 32);
    // Compares in time that depends only on the lengths, so a guess cannot be refined by timing.
    static bool equals(std::string_view a, std::string_view b);
};

}  // namespace velt::web
