#include "cloud-emulator/DropboxPaths.h"

#include <cstdint>

namespace cloud_emulator::dropbox_paths {

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t foldCase(std::uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;                 // Latin-1
    if (cp >= 0x100 && cp <= 0x17F && cp % 2 == 0 && cp != 0x130) return cp + 1;  // Latin Extended-A pairs
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 0x20;              // Greek
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;                              // Cyrillic
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

}  // namespace

std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only two-byte sequences hold the capitals folded here; everything else is copied as it is.
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const std::uint32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            appendUtf8(out, foldCase(cp));
            i += 2;
        } else {
            out += static_cast<char>(c < 0x80 ? foldCase(c) : c);
            ++i;
        }
    }
    return out;
}

std::optional<std::vector<std::string>> split(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() != '/' || path.back() == '/' || path.back() == ' ' || path.back() == '\t' ||
        path.back() == '\n' || path.back() == '\r')
        return std::nullopt;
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
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + std::string(suffix);
    return std::string(name.substr(0, dot)) + std::string(suffix) + std::string(name.substr(dot));
}

}  // namespace cloud_emulator::dropbox_paths
