#include "state/KeptOldName.h"

#include <string_view>

#include "platform/foundation/NameWithin.h"

std::string keptOldName(const std::string& name, bool isFolder, int number) {
    const std::string mark = number <= 1 ? " (old)" : " (old " + std::to_string(number) + ")";
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension; a folder has none; an "extension" so long
    // that the mark could not fit beside it is part of the name.
    const bool hasExtension = !isFolder && dot != std::string::npos && dot != 0 &&
                              name.size() - dot + mark.size() < platform::foundation::kLongestName / 2;
    if (!hasExtension) return platform::foundation::nameWithin(name, mark);
    const std::string_view whole(name);
    return platform::foundation::nameWithin(whole.substr(0, dot), mark + std::string(whole.substr(dot)));
}
