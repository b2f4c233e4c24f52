/*
 * Classifies an entry by where its link finally leads, measured against a root folder.
 */
#include "platform/foundation/LinkDestination.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/foundation/PathSafety.h"

namespace platform::foundation {

LinkDestination linkDestination(const std::filesystem::path& root, const std::filesystem::path& entry) {
    struct stat info {};
    // An entry that lstat() cannot read is also reported as no link.
    if (::lstat(entry.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return LinkDestination::NotALink;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(entry.c_str(), nullptr), &std::free);
    // A dangling link ends as Nowhere, as does any failure other than ELOOP.
    if (!resolved) return errno == ELOOP ? LinkDestination::ToItself : LinkDestination::Nowhere;
    return isPathInside(root, resolved.get(), true) ? LinkDestination::Inside : LinkDestination::Outside;
}

}  // namespace platform::foundation
