#include "platform/foundation/PathSafety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace platform::foundation {

namespace {

constexpr const char* kPathSafetyDomain = "PathSafety";
// Same bound as the kernel's, so a loop of links is refused rather than followed forever.
constexpr int kMaxLinks = 40;

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are how filters get bypassed; refuse them.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the byte there starts none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    return isValidUtf8(text.substr(i, length)) ? length : 0;
}

// The name as it may appear in a message shown to a person.
std::string printable(std::string_view name) { return platform::foundation::displayableName(name); }

Error refused(std::string_view name, const std::string& why) {
    return Error{kPathSafetyDomain, 1, "The name \"" + printable(name) + "\" cannot be used: " + why + "."};
}

// Resolves `path` the way the kernel would: ".." against what a link really points at, and every link
// that exists, dangling ones included, since writing through one would create its target.
std::optional<std::vector<std::string>> resolve(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    std::deque<std::string> pending;
    for (const auto& part : absolute.relative_path()) pending.push_back(part.string());

    std::vector<std::string> resolved;
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        resolved.push_back(part);
        std::string current;
        for (const auto& piece : resolved) current += "/" + piece;
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        if (++links > kMaxLinks) return std::nullopt;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
        std::filesystem::path destination(std::string(target.data(), static_cast<std::size_t>(length)));
        resolved.pop_back();
        if (destination.is_absolute()) resolved.clear();
        std::vector<std::string> parts;
        for (const auto& piece : destination.relative_path()) parts.push_back(piece.string());
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return resolved;
}

}  // namespace

std::string displayableName(std::string_view name) {
    std::string text;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const std::size_t length = utf8SequenceAt(name, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
            ++i;
        } else {
            text.append(name.substr(i, length));
            i += length;
        }
    }
    return text;
}

Result<std::string> safePathComponent(std::string_view name) {
    if (name.empty()) return refused(name, "it is empty");
    if (name == "." || name == "..") return refused(name, "it names a folder, not an item");
    if (name.size() > kMaxNameBytes) return refused(name, "it is longer than 255 bytes");
    for (char c : name) {
        if (c == '/') return refused(name, "it contains a path separator");
        // Legal on Linux, but the other storages and the archives made elsewhere read it as one.
        if (c == '\\') return refused(name, "it contains a \"\\\", which other systems read as a path separator");
        if (c == '\0') return refused(name, "it contains a NUL character");
        // Control characters are legal on Linux but corrupt listings, logs and terminals.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return refused(name, "it contains a control character");
    }
    if (!isValidUtf8(name)) return refused(name, "it is not valid UTF-8");
    // Trailing blanks and dots are kept: Linux file systems store them as given, and stripping them
    // would make two distinct cloud names collide.
    return std::string(name);
}

Result<std::filesystem::path> listedEntryPath(const std::filesystem::path& folder, std::string_view name) {
    const bool oneComponent = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
                              name.find('\0') == std::string_view::npos;
    if (!oneComponent) return Error{kPathSafetyDomain, 1, "\"" + printable(name) + "\" is not an item of this folder."};
    return folder / name;
}

bool isPathInside(const std::filesystem::path& root, const std::filesystem::path& candidate, bool allowRoot) {
    auto resolvedRoot = resolve(root);
    auto resolvedCandidate = resolve(candidate);
    if (!resolvedRoot || !resolvedCandidate) return false;
    if (resolvedCandidate->size() < resolvedRoot->size()) return false;
    for (std::size_t i = 0; i < resolvedRoot->size(); ++i) {
        if ((*resolvedRoot)[i] != (*resolvedCandidate)[i]) return false;
    }
    return allowRoot || resolvedCandidate->size() > resolvedRoot->size();
}

Result<std::filesystem::path> containedChild(const std::filesystem::path& root, std::string_view name) {
    Result<std::string> component = safePathComponent(name);
    if (!component) return component.error();
    std::filesystem::path child = root / component.value();
    if (!isPathInside(root, child)) return refused(name, "it leads outside its folder");
    return child;
}

}  // namespace platform::foundation
