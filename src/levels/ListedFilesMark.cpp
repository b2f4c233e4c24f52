#include "levels/ListedFilesMark.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/foundation/ExtendedAttributes.h"

namespace {

using platform::foundation::ExtendedAttributes;

const std::string kMarked(1, '\1');

// A folder's times move in steps of the kernel's clock tick: a change within the same tick as the one
// before leaves the time as it was. A time this far behind the moment it was read cannot be repeated by
// any later change.
constexpr long kSettledSeconds = 1;

bool same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Folders whose listed files all carry the mark, by device and inode, with the modification and change
// times the folder had when it was listed: adding, removing, renaming or replacing an entry moves the
// change time even when the modification time is put back afterwards.
class MarkedFolders {
public:
    bool contains(const ListedFilesMark::FolderState& state) {
        std::lock_guard lock(m_mutex);
        const auto found = m_folders.find({state.device, state.inode});
        return found != m_folders.end() && same(found->second.first, state.modified) && same(found->second.second, state.changed);
    }
    void remember(const ListedFilesMark::FolderState& state) {
        std::lock_guard lock(m_mutex);
        m_folders[{state.device, state.inode}] = {state.modified, state.changed};
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<dev_t, ino_t>, std::pair<struct timespec, struct timespec>> m_folders;
};

MarkedFolders& markedFolders() {
    static MarkedFolders folders;
    return folders;
}

}  // namespace

ListedFilesMark::FolderState ListedFilesMark::stateOf(const std::filesystem::path& folder) {
    struct timespec seen {};
    ::clock_gettime(CLOCK_REALTIME, &seen);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, seen};
}

std::size_t ListedFilesMark::markListedFiles(const std::filesystem::path& folder,
                                              const std::vector<platform::foundation::DirectoryEntry>& entries,
                                              const FolderState& listedAt) {
    if (listedAt.known && markedFolders().contains(listedAt)) return 0;
    std::size_t set = 0;
    bool allMarked = true;
    for (const auto& entry : entries) {
        if (entry.isFolder) continue;
        const auto file = folder / entry.name;
        if (ExtendedAttributes::carries(file, kAttribute, kMarked)) continue;
        if (ExtendedAttributes::set(file, kAttribute, kMarked)) {
            ++set;
        } else {
            allMarked = false;
        }
    }
    // Only a folder whose time has settled is remembered: a change in the same tick as the listing would
    // otherwise go unseen.
    const auto latest = std::max(listedAt.modified.tv_sec, listedAt.changed.tv_sec);
    if (listedAt.known && allMarked && latest + kSettledSeconds < listedAt.seen.tv_sec) markedFolders().remember(listedAt);
    return set;
}
