/*
 * Orders header names and sorts transport errors and requests into the classes that callers decide
 * by, such as whether sending again is harmless.
 */
#include "platform/net/HttpTransport.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        // The unsigned char parameters keep bytes above 0x7F non-negative, as std::tolower
        // requires.
        return std::tolower(x) < std::tolower(y);
    });
}

bool isNetworkDown(const foundation::Error& error) {
    return error.domain == kHttpTransportErrorDomain && error.code == kHostUnreachable;
}

bool isWaitTooLong(const foundation::Error& error) {
    return error.domain == kHttpTransportErrorDomain && (error.code == kServiceAskedToWait || error.code == kTooSlow);
}

bool isReadOnly(const HttpRequest& request) {
    return request.readOnly || request.method == "GET" || request.method == "HEAD";
}

}  // namespace platform::net
