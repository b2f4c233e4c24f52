#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/zip/PendingFile.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::zip {

// Creates folders and files below one root by walking descriptors component by component, so a
// symbolic link met on the way (planted before or during the run) is refused instead of followed
// out of the root. Not shared between threads: each worker opens its own.
class ContainedFolder {
public:
    // Creates `root` and any missing parents, then holds it open.
    static foundation::Result<ContainedFolder> open(const std::filesystem::path& root);

    // `relative` is a "/" path of plain components, as EntryPath gives.
    foundation::Status makeFolder(std::string_view relative);
    foundation::Result<PendingFile> createFile(std::string_view relative, mode_t mode);

private:
    ContainedFolder() = default;
    // The descriptor of folder `relative`, creating it; remembers the last one, since entries
    // usually arrive folder by folder.
    foundation::Result<int> folder(std::string_view relative);

    foundation::UniqueFd m_root;
    std::string m_cachedPath;
    foundation::UniqueFd m_cached;
};

}  // namespace platform::zip
