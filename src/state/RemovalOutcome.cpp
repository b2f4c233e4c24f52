/*
 * Answers two questions about a finished removal's list: whether something stayed for a given
 * reason, and how the paths read in a sentence.
 */
#include "state/RemovalOutcome.h"

#include <algorithm>

#include "platform/foundation/PathSafety.h"

bool RemovalOutcome::leftAny(Why why) const {
    return std::any_of(left.begin(), left.end(), [why](const Left& item) { return item.why == why; });
}

std::string RemovalOutcome::leftNames() const {
    constexpr std::size_t kShown = 5;
    std::string text;
    for (std::size_t i = 0; i < left.size() && i < kShown; ++i)
        text += (i == 0 ? "\"" : ", \"") + platform::foundation::displayableName(left[i].path) + "\"";
    // Seven items left give five quoted paths, then " and 2 more".
    if (left.size() > kShown) text += " and " + std::to_string(left.size() - kShown) + " more";
    return text;
}
