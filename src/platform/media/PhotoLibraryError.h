#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace platform::media {

// A failure of the photo library as the platform reported it: what went wrong and what the person
// might do about it.
struct PhotoLibraryError {
    foundation::Error error;
    std::string recoverySuggestion;

    std::string localizedDescription() const { return error.localizedDescription(); }
    std::string localizedRecoverySuggestion() const { return recoverySuggestion; }
};

}  // namespace platform::media
