#include "platform/foundation/ScratchMark.h"

#include <sys/xattr.h>

#include <string>

namespace platform::foundation {

namespace {
constexpr const char* kScratchAttribute = "user.velt-files.unfinished-write";
}  // namespace

void ScratchMark::set(int fd, const std::filesystem::path& scratch) {
    const std::string name = scratch.filename().string();
    ::fsetxattr(fd, kScratchAttribute, name.data(), name.size(), 0);
}

void ScratchMark::clear(int fd) { ::fremovexattr(fd, kScratchAttribute); }

void ScratchMark::clear(const std::filesystem::path& finished) { ::lremovexattr(finished.c_str(), kScratchAttribute); }

bool ScratchMark::isOnUnfinishedWrite(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // One byte more than the name, so a longer mark that starts alike does not pass.
    std::string mark(name.size() + 1, '\0');
    const ssize_t got = ::lgetxattr(file.c_str(), kScratchAttribute, mark.data(), mark.size());
    return got >= 0 && static_cast<std::size_t>(got) == name.size() && mark.compare(0, name.size(), name) == 0;
}

}  // namespace platform::foundation
