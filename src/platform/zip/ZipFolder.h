#pragma once

#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/zip/WholeArchive.h"
#include "platform/zip/ZipProgress.h"

namespace platform::zip {

// Zips everything below `folder`, at any depth and hidden items included, each under its relative
// "/" path: every folder as an entry of its own (which keeps empty ones and the folders' times),
// every regular file, and every symbolic link as a link entry holding its target, as Unix zip tools
// store links. Links are stored rather than followed: followed, a link to a folder elsewhere would
// pull that folder (or the whole disk, or itself over and over) into the archive, and a dangling one
// would have nothing to give; stored, the archive holds what the folder holds, and the receiving
// tools make the link again. Anything else (a pipe, a socket, a device) has no content to zip and is
// passed over, each told to `progress` (onLeftOut) as the folder is read. A file still being written
// is zipped as far as it reached when the zip opened it. The archive is handed over whole under its
// scratch name beside `archive`, for the caller to name; any failure leaves no archive behind (and
// whatever has the name `archive` untouched).
foundation::Result<WholeArchive> zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
    const ZipProgress& progress = {}, unsigned threads = 0);

}  // namespace platform::zip
