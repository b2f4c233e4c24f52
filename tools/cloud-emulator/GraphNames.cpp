/*
 * Judges, compares and varies item names as pure functions of their arguments, with no shared
 * state. The check for reserved names relies on the same folding that serves as the comparison
 * key, so "Desktop.INI" is refused just like "desktop.ini".
 */
#include "cloud-emulator/GraphNames.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace cloud_emulator {

namespace {

constexpr std::string_view kForbiddenCharacters = "\"*:<>?/\\|";
constexpr std::array<std::string_view, 4> kReservedNames = {"CON", "PRN", "AUX", "NUL"};

// Matches the whole name in any case: "con" and "com7" are reserved, "con.txt" and "COM10" are
// not.
bool isReservedDeviceName(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (std::find(kReservedNames.begin(), kReservedNames.end(), upper) != kReservedNames.end()) return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           std::isdigit(static_cast<unsigned char>(upper[3]));
}

}  // namespace

std::optional<std::string> graphNameProblem(std::string_view name, bool isFolder) {
    // Has to come first, as front() and back() below need at least one character.
    if (name.empty()) return "The name is empty.";
    if (name == "." || name == "..") return "The name is reserved.";
    // The null character is searched for separately because the constant is built from a C string,
    // which ends at its first null.
    if (name.find_first_of(kForbiddenCharacters) != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return "The name contains a character that is not allowed.";
    if (name.front() == ' ' || name.back() == ' ') return "The name may not begin or end with a space.";
    if (isFolder && name.back() == '.') return "A folder name may not end with a period.";
    const std::string folded = graphFoldedName(name);
    // "~$" has no letters, so the name as given will do; the other patterns are compared in folded
    // form.
    if (isReservedDeviceName(name) || folded == ".lock" || folded == "desktop.ini" || name.starts_with("~$") ||
        folded.find("_vti_") != std::string::npos)
        return "The name is reserved.";
    return std::nullopt;
}

std::string graphFoldedName(std::string_view name) {
    std::string folded(name);
    // Bytes from 0x80 up are parts of UTF-8 sequences and pass unchanged. Taking `unsigned char`
    // also keeps tolower() within its valid range.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    return folded;
}

std::string graphNumberedName(std::string_view name, int n, bool isFolder) {
    const std::size_t dot = isFolder ? std::string_view::npos : name.rfind('.');
    // A dot in first place begins a name, not an extension: ".profile" becomes ".profile 1", while
    // "archive.tar.gz" with 2 becomes "archive.tar 2.gz". Folders have no extension, so "v1.2"
    // becomes "v1.2 1".
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
    const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view{};
    return std::string(stem) + " " + std::to_string(n) + std::string(extension);
}

}  // namespace cloud_emulator
