#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// Path arithmetic on text, as the screens do it with paths kept in defaults and cloud paths alike
// ("/"-separated, no file-system access).
class PathString {
public:
    // Joins with exactly one "/" between the parts; an empty side gives the other unchanged.
    static std::string appendingPathComponent(std::string_view base, std::string_view component);
    // "a/b.txt" -> "b.txt"; trailing "/" ignored; "/" stays "/".
    static std::string lastPathComponent(std::string_view path);
    // "a/b/c" -> "a/b"; "/a" -> "/"; "a" -> "".
    static std::string deletingLastPathComponent(std::string_view path);
    // Text after the last "." of the last component ("tar.gz" -> "gz", ".profile" -> "profile"); empty
    // when the component has no ".".
    static std::string pathExtension(std::string_view path);
    static std::string deletingPathExtension(std::string_view path);
};

}  // namespace platform::foundation
