#include "platform/zip/ZipError.h"

#include <cstring>

namespace platform::zip {

foundation::Error zipError(ZipErrorCode code, std::string message)
{
    return foundation::Error{kZipErrorDomain, static_cast<int>(code), std::move(message)};
}

foundation::Error zipSystemError(ZipErrorCode code, const std::string& what, int errnum)
{
    return zipError(code, what + ": " + std::strerror(errnum));
}

}  // namespace platform::zip
