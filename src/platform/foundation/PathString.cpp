/*
 * Works on "/"-separated text alone, keeping no state: a method trims string views over the
 * caller's text and copies the result into a new string. Trailing slashes are trimmed before the
 * last slash is looked up, so "a/b/" and "a/b" give the same answers.
 */
#include "platform/foundation/PathString.h"

namespace platform::foundation {

namespace {
// Stops at one character, so "//" becomes "/" and the root is not lost; empty text stays empty.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}
}  // namespace

std::string PathString::appendingPathComponent(std::string_view base, std::string_view component) {
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (base.empty()) return std::string(component);
    if (component.empty()) return std::string(base);
    std::string joined(base);
    // A base of "/" still ends in its slash here, so "/" and "a" give "/a".
    if (joined.back() != '/') joined.push_back('/');
    return joined.append(component);
}

std::string PathString::lastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PathString::deletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    // Trims again for doubled separators: "a//b" is cut to "a/", then to "a".
    return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string PathString::pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    std::size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

std::string PathString::deletingPathExtension(std::string_view path) {
    path = withoutTrailingSlashes(path);
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/c" comes back whole.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(path);
    return std::string(path.substr(0, dot));
}

}  // namespace platform::foundation
