#include "platform/foundation/MarkedName.h"

#include "platform/foundation/NameWithin.h"

namespace platform::foundation {

std::string markedName(std::string_view name, std::string_view mark, bool isFolder) {
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension; a folder has none; an "extension" so long
    // that the mark could not fit beside it is part of the name.
    const bool hasExtension = !isFolder && dot != std::string_view::npos && dot != 0 &&
                              name.size() - dot + mark.size() < kLongestName / 2;
    if (!hasExtension) return nameWithin(name, mark);
    return nameWithin(name.substr(0, dot), std::string(mark) + std::string(name.substr(dot)));
}

}  // namespace platform::foundation
