#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloud_emulator::dropbox_paths {

// Dropbox compares paths by a folded key (full Unicode case folding, NFC) while keeping the spelling
// it was given; path_lower is that key.
std::string lower(std::string_view text);

// Splits "/A/b" into {"A", "b"}; the root "" gives no components. None when the text is not a
// path the service accepts: it must be empty or start with "/", must not end with "/" or whitespace,
// and no component may be empty, "." or "..", or carry a NUL.
std::optional<std::vector<std::string>> split(std::string_view path);

std::string join(const std::vector<std::string>& components);

// Names the service refuses as such (desktop-client control files), compared without case.
bool isDisallowedName(std::string_view name);

// "report.pdf" -> "report (2).pdf": the service's autorename keeps the extension last.
std::string withSuffix(std::string_view name, std::string_view suffix);

}  // namespace cloud_emulator::dropbox_paths
