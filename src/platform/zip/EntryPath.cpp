/*
 * Turns an entry's name into a relative path that cannot climb out of the extraction folder by its
 * own text. parse first checks the name as a whole, then rebuilds it component by component; it
 * does not look at links on the disk.
 */
#include "platform/zip/EntryPath.h"

#include <algorithm>

#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

foundation::Error refusal(const std::string& why)
{
    return zipError(ZipErrorCode::RefusedEntries, why);
}

bool hasDrivePrefix(std::string_view name)
{
    if (name.size() < 2 || name[1] != ':') {
        return false;
    }
    const char letter = name[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

foundation::Result<EntryPath> EntryPath::parse(std::string_view rawName, bool backslashSeparates)
{
    if (rawName.find('\0') != std::string_view::npos) {
        return refusal("name contains a NUL byte");
    }
    std::string name(rawName);
    if (backslashSeparates && name.find('/') == std::string::npos) {
        std::replace(name.begin(), name.end(), '\\', '/');
    }
    // Checked after the replacement, so a leading "\" that acts as a separator is refused as
    // absolute just like "/".
    if (name.empty()) {
        return refusal("empty name");
    }
    if (name.front() == '/') {
        return refusal("absolute name");
    }
    if (hasDrivePrefix(name)) {
        return refusal("drive prefix");
    }

    EntryPath path;
    path.isFolder = name.back() == '/';
    std::string_view rest(name);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // "a//./b/" becomes "a/b", still marked as a folder because isFolder was read from the
        // full name.
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            return refusal("parent folder component");
        }
        if (!path.relative.empty()) {
            path.relative += '/';
        }
        path.relative += component;
    }
    // A name of "." loses its only component and is refused here.
    if (path.relative.empty() && !path.isFolder) {
        return refusal("names no file or folder");
    }
    return path;
}

}  // namespace platform::zip
