/*
 * Sets and removes the mark with raw extended-attribute calls under the full system name, while
 * the check passes the short name to ExtendedAttributes; both must lead to the same attribute.
 */
#include "platform/foundation/ScratchMark.h"

#include <sys/xattr.h>

#include <string>
#include <string_view>

#include "platform/foundation/ExtendedAttributes.h"

namespace platform::foundation {

namespace {
// As ExtendedAttributes names it; the system's name is in the "user." namespace.
constexpr std::string_view kScratchMark = "velt-files.unfinished-write";
const std::string kScratchAttribute = "user." + std::string(kScratchMark);
}  // namespace

void ScratchMark::set(int fd, const std::filesystem::path& scratch) {
    // Only the last path component is stored, since the check compares with filename() too:
    // "/a/b.tmp" is marked "b.tmp".
    const std::string name = scratch.filename().string();
    ::fsetxattr(fd, kScratchAttribute.c_str(), name.data(), name.size(), 0);
}

void ScratchMark::clear(int fd) { ::fremovexattr(fd, kScratchAttribute.c_str()); }

void ScratchMark::clear(const std::filesystem::path& finished) { ::lremovexattr(finished.c_str(), kScratchAttribute.c_str()); }

bool ScratchMark::isOnUnfinishedWrite(const std::filesystem::path& file) {
    return ExtendedAttributes::carries(file, kScratchMark, file.filename().string());
}

}  // namespace platform::foundation
