/*
 * Turns path text into checked components and back, gives the folded key by which names are
 * compared, and builds the altered names used when a wanted one is taken.
 */
#include "cloud-emulator/DropboxPaths.h"

#include "platform/foundation/NameFolding.h"

namespace cloud_emulator::dropbox_paths {

std::string lower(std::string_view text) { return platform::foundation::foldedName(text); }

std::optional<std::vector<std::string>> split(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() != '/' || path.back() == '/' || path.back() == ' ' || path.back() == '\t' ||
        path.back() == '\n' || path.back() == '\r')
        return std::nullopt;
    // Starts past the leading slash: "/A/b" gives "A" with start 1 and "b" with start 3, then
    // start is 5 and the loop ends. "/A//b" meets an empty part and is refused whole.
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string join(const std::vector<std::string>& components) {
    std::string out;
    for (const auto& c : components) out += "/" + c;
    return out;
}

bool isDisallowedName(std::string_view name) {
    const std::string key = lower(name);
    return key == "desktop.ini" || key == "thumbs.db" || key == ".ds_store" || key == "icon\r" ||
           key == ".dropbox" || key == ".dropbox.attr";
}

std::string withSuffix(std::string_view name, std::string_view suffix) {
    const std::size_t dot = name.rfind('.');
    // A dot in first place belongs to the name, so ".profile" becomes ".profile (2)". Only the
    // last dot counts, so "a.tar.gz" becomes "a.tar (2).gz".
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + std::string(suffix);
    return std::string(name.substr(0, dot)) + std::string(suffix) + std::string(name.substr(dot));
}

}  // namespace cloud_emulator::dropbox_paths
