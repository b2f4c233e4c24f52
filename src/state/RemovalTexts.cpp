/*
 * Words a removal's leftovers for a person: an empty list gives no line, even with a failure set.
 */
#include "state/RemovalTexts.h"

#include "state/DeviceFaultText.h"

std::string leftInPlaceText(const RemovalOutcome& outcome) {
    if (outcome.left.empty()) return {};
    if (outcome.failure) return "Not all of it could be removed, so it stays: " + outcome.leftNames() + ". " + errorCause(*outcome.failure);
    return "Saved or changed there by someone else meanwhile, so it stays: " + outcome.leftNames() + ".";
}
