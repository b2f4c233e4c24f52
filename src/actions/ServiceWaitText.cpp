/*
 * Turns one wait into a sentence, with askedByService choosing between the two wordings.
 */
#include "actions/ServiceWaitText.h"

#include <cmath>

#include "platform/net/HttpTransport.h"

std::string serviceWaitText(Storage storage, const platform::net::RetryWait& wait) {
    // Rounded up, so 4.2 reads 5 and 0.3 reads 1, not 0.
    const std::string seconds = std::to_string(std::lround(std::ceil(wait.length.count())));
    const std::string service(traits(storage).place);
    if (wait.askedByService) return "Waiting " + seconds + " s: " + service + " asked to wait";
    return "Waiting " + seconds + " s before asking " + service + " again";
}
