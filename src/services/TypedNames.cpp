#include "services/TypedNames.h"

#include <string>

#include "state/ScratchFolder.h"
#include "platform/foundation/PathSafety.h"

platform::foundation::Status checkTypedName(std::string_view name, bool atDocumentsRoot) {
    if (!platform::foundation::safePathComponent(name).ok()) {
        return platform::foundation::Error{
            "TypedName", 1, "Please enter a single name: \"/\" is not allowed, and neither are \".\" and \"..\"."};
    }
    // The same exact comparisons the lists use to hide these items, so that nothing made here vanishes.
    const std::string typed(name);
    const bool hidden = typed == ".DS_Store" || typed == kPlaceholderFileName;
    if (hidden || (atDocumentsRoot && isScratchFolderName(typed))) {
        return platform::foundation::Error{
            "TypedName", 2, "\"" + typed + "\" is a name Velt Files keeps for itself. Please choose another name."};
    }
    return {};
}
