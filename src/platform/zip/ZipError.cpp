/*
 * Builds the zip errors, with `zipError` setting the domain and code and the other two adding the
 * errno as `systemCode`.
 */
#include "platform/zip/ZipError.h"

#include <cstring>

namespace platform::zip {

foundation::Error zipError(ZipErrorCode code, std::string message)
{
    return foundation::Error{kZipErrorDomain, static_cast<int>(code), std::move(message)};
}

foundation::Error zipSystemError(ZipErrorCode code, const std::string& what, int errnum)
{
    // The errno comes in as an argument, so building the text can't change which failure is
    // reported.
    foundation::Error error = zipError(code, what + ": " + std::strerror(errnum));
    error.systemCode = errnum;
    return error;
}

foundation::Error zipSourceError(const std::string& entryName, int errnum)
{
    foundation::Error error = zipError(ZipErrorCode::CannotReadSource, entryName);
    error.systemCode = errnum;
    return error;
}

}  // namespace platform::zip
