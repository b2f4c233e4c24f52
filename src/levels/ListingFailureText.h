#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace levels {

inline constexpr std::string_view kOfflineMessage = "The internet connection appears to be offline.";

// The message of a listing failure alert whose fixed text is `fixedMessage`: the error's own
// description where there is no fixed text, and also where the fixed text says the connection is
// offline while the network is in fact up: a service that answered badly or refused must not pass
// for a lost connection.
// A listing stopped at its bounds is told in full, naming `storage` and the `folder` shown, whatever
// the fixed text: the person must know the folder was cut short, not that the line is down.
std::string listingFailureMessage(std::string_view fixedMessage, const platform::foundation::Error& error,
                                  std::string_view storage, std::string_view folder);

}  // namespace levels
