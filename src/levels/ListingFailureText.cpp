/*
 * Picks the text of a listing failure alert by testing in order: a listing stopped at its bounds,
 * then the cases for the error's own description, and last the fixed text.
 */
#include "levels/ListingFailureText.h"

#include "platform/net/HttpTransport.h"
#include "platform/net/ListingGuards.h"

namespace levels {

std::string listingFailureMessage(std::string_view fixedMessage, const platform::foundation::Error& error,
                                  std::string_view storage, std::string_view folder) {
    if (const auto bound = platform::net::stoppedListingBound(error))
        return platform::net::stoppedListingMessage(storage, folder, *bound);
    if (fixedMessage.empty() || (fixedMessage == kOfflineMessage && !platform::net::isNetworkDown(error)))
        return error.localizedDescription();
    return std::string(fixedMessage);
}

}  // namespace levels
