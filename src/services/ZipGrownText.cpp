/*
 * Words the notice about files that grew during a zip: the names are sorted, at most three are
 * quoted and the rest become a count.
 */
#include "services/ZipGrownText.h"

#include <algorithm>

#include "platform/foundation/PathSafety.h"

namespace {

// Files named before the rest are only counted.
constexpr std::size_t kNamed = 3;

}  // namespace

std::string grewWhileZippedText(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    const bool one = names.size() == 1;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) {
        // Measured against the full count, so with five names none of the three shown gets "and";
        // the tail adds "and 2 more" instead.
        const bool last = i + 1 == names.size();
        text += std::string(i == 0 ? "" : last ? " and " : ", ") + "\"" + platform::foundation::displayableName(names[i]) + "\"";
    }
    if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
    return text + (one ? " grew while it was zipped: the archive holds it" : " grew while they were zipped: the archive holds them") +
           (one ? " as it was when the zip began." : " as they were when the zip began.");
}
