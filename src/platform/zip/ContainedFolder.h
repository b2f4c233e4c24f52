#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Error.h"
#include "platform/zip/PendingFile.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::zip {

// Creates folders and files below one root by walking descriptors component by component, so a
// symbolic link met on the way (planted before or during the run) is refused instead of followed
// out of the root. Not shared between threads: each worker opens its own. Owns the root's descriptor
// and shares the held folders' descriptors with the files pending in them.
class ContainedFolder {
public:
    // Creates `root` and any missing parents, then holds it open.
    static foundation::Result<ContainedFolder> open(const std::filesystem::path& root);

    // `relative` is a "/" path of plain components, as EntryPath gives.
    foundation::Status makeFolder(std::string_view relative);
    foundation::Result<PendingFile> createFile(std::string_view relative, mode_t mode);
    // Stamps folder `relative`'s modification time.
    foundation::Status setFolderTime(std::string_view relative, std::time_t modified);

private:
    using SharedFd = std::shared_ptr<const foundation::UniqueFd>;

    ContainedFolder() = default;
    // The descriptor of folder `relative`, creating it. Every folder walked is held for the next
    // entries: files arrive largest first, so their folders come in no order.
    foundation::Result<SharedFd> folder(std::string_view relative);

    SharedFd m_root;
    // Bounded, so that a few threads on an archive of many folders stay far within the process's
    // descriptors; when full it is emptied (a folder in use stays open with its pending file).
    std::unordered_map<std::string, SharedFd> m_held;
};

}  // namespace platform::zip
