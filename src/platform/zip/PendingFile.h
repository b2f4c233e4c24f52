#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/zip/UniqueFd.h"

namespace platform::zip {

// A file being written under a temporary name beside its final name. Only a complete file is
// renamed into place, so a failed or cancelled entry never leaves a truncated file or destroys the
// file it would have replaced; dropping an uncommitted one removes the temporary.
class PendingFile {
public:
    // Creates the temporary in the folder `folderFd` (which it duplicates), never through a link.
    static foundation::Result<PendingFile> create(int folderFd, std::string finalName, std::string displayPath, mode_t mode);

    PendingFile(PendingFile&&) noexcept = default;
    PendingFile& operator=(PendingFile&&) noexcept = default;
    ~PendingFile();

    foundation::Status write(const void* data, std::size_t size);
    // Stamps the modification time, closes and renames over the final name.
    foundation::Status commit(std::time_t modified);

private:
    PendingFile() = default;

    UniqueFd m_folder;
    UniqueFd m_file;
    std::string m_tempName;
    std::string m_finalName;
    std::string m_displayPath;
};

}  // namespace platform::zip
