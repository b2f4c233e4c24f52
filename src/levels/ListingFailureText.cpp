#include "levels/ListingFailureText.h"

#include "platform/net/HttpTransport.h"

namespace levels {

std::string listingFailureMessage(std::string_view fixedMessage, const platform::foundation::Error& error) {
    if (fixedMessage.empty() || (fixedMessage == kOfflineMessage && !platform::net::isNetworkDown(error)))
        return error.localizedDescription();
    return std::string(fixedMessage);
}

}  // namespace levels
