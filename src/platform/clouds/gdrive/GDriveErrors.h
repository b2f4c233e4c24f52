#pragma once

#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::gdrive {

// Failures of the Drive client: the HTTP status as the code and the service's own message.
inline constexpr const char* kGDriveErrorDomain = "GDrive";
// Codes for failures that have no HTTP status of their own.
enum GDriveErrorCode {
    kGDriveNotAuthorized = -1,    // no usable sign-in in the keychain item
    kGDriveMalformedAnswer = -2,  // the service answered something that is not what it documents
    kGDriveServiceGone = -3,      // the service object that made the fetcher no longer exists
    kGDriveLocalFile = -4,        // a file to upload could not be read
    kGDriveDamaged = -5,          // the content stored or received is not the content sent
};

// The Error of a failed answer: {"error": {"code", "message", "errors": [{"reason"}]}} when the body
// has that form, the status line's meaning otherwise.
foundation::Error errorFromResponse(const net::HttpResponse& response);
// errors[0].reason of a Drive error body; empty when there is none.
std::string errorReason(const net::HttpResponse& response);
// Drive's throttling answers that come as 403 and are to be retried like a 429.
bool isRateLimitAnswer(const net::HttpResponse& response);

}  // namespace platform::clouds::gdrive
