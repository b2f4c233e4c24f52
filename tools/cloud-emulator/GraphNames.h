#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cloud_emulator {

// OneDrive's rules for item names on personal drives.

// Why the service refuses `name`, or none when it is acceptable: empty, one of " * : < > ? / \ |,
// a leading or trailing space, a folder name ending in ".", a reserved device name, "desktop.ini",
// ".lock", a leading "~$" or a "_vti_" anywhere.
std::optional<std::string> graphNameProblem(std::string_view name, bool isFolder);

// The key two names are compared by: the service treats names differing only in case as the same.
// Only ASCII letters are folded; other letters compare as stored.
std::string graphFoldedName(std::string_view name);

// The n-th alternative the service picks for a taken name: "a.txt" -> "a 1.txt", "Docs" -> "Docs 1".
std::string graphNumberedName(std::string_view name, int n, bool isFolder);

}  // namespace cloud_emulator
