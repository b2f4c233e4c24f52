#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// Turns a name that came from outside (a cloud listing, an archive, the user) into one path
// component, or refuses it: empty, ".", "..", anything with "/", "\" or NUL, or invalid UTF-8.
Result<std::string> safePathComponent(std::string_view name);

// `name` as it may be shown to a person: control characters and bytes that are no valid UTF-8
// become "\xNN", everything else stays as it is.
std::string displayableName(std::string_view name);

// True when `candidate`, resolved lexically and through any existing symbolic links, lies strictly
// below `root` (or is `root` itself when `allowRoot`).
bool isPathInside(const std::filesystem::path& root, const std::filesystem::path& candidate, bool allowRoot = false);

// `root` / `name` when `name` is a safe component and the result stays below `root`; else an Error
// whose message names the refused name.
Result<std::filesystem::path> containedChild(const std::filesystem::path& root, std::string_view name);

}  // namespace platform::foundation
