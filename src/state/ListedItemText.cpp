#include "state/ListedItemText.h"

#include "platform/foundation/PathSafety.h"

std::string changedSinceListedText(std::string_view name, std::string_view notDone) {
    // In quotes, so that a name of common words ("Gone", "my notes") reads as one.
    return "\"" + platform::foundation::displayableName(name) + "\" was changed after this folder was listed, so it was not " +
           std::string(notDone) + ".";
}
