#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// Longest name, in bytes, that Linux file systems accept; a longer one would only fail later with a
// vaguer error.
inline constexpr std::size_t kMaxNameBytes = 255;

// Turns a name that came from outside (a cloud listing, an archive, the user) into one path
// component, or refuses it: empty, ".", "..", anything with "/", "\" or NUL, or invalid UTF-8.
Result<std::string> safePathComponent(std::string_view name);

// `folder` / `name` for an entry a listing of `folder` read, by its own bytes: any one component (not
// empty, ".", "..", nor holding "/" or NUL), so a name Linux allows but nothing from outside may bring
// (a "\", a control character, bytes that are no UTF-8) still names that very entry; else an Error
// that names it as a person may read it.
Result<std::filesystem::path> listedEntryPath(const std::filesystem::path& folder, std::string_view name);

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
