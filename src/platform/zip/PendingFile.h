#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::zip {

// A file being written without a name (or, where the file system has no nameless files, under a hidden
// temporary name beside its final name). Only a complete file gets its final name, so a failed,
// cancelled or killed entry never shows a truncated file or destroys the file it would have replaced;
// dropping an uncommitted one leaves nothing. Owns its file and shares its folder's descriptor with
// whoever opened the folder.
class PendingFile {
public:
    // Creates the temporary in `folder`, never through a link. A link or folder already under the
    // final name is refused when the file is committed, the only moment that name is touched.
    static foundation::Result<PendingFile> create(std::shared_ptr<const foundation::UniqueFd> folder, std::string finalName,
        std::string displayPath, mode_t mode);

    PendingFile(PendingFile&&) noexcept = default;
    PendingFile& operator=(PendingFile&&) noexcept = default;
    ~PendingFile();

    foundation::Status write(const void* data, std::size_t size);
    // Stamps the modification time and gives the file its final name, replacing a file of that name.
    foundation::Status commit(std::time_t modified);

private:
    PendingFile() = default;
    foundation::Status commitNameless();
    // Why the file may not take the place of what its final name shows now, if anything.
    foundation::Status refuseToReplace() const;

    std::shared_ptr<const foundation::UniqueFd> m_folder;
    foundation::UniqueFd m_file;
    // Set while the file has a temporary name, which the destructor removes.
    std::string m_tempName;
    std::string m_finalName;
    std::string m_displayPath;
};

}  // namespace platform::zip
