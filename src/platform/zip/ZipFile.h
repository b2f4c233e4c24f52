#pragma once

#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/zip/WholeArchive.h"
#include "platform/zip/ZipProgress.h"

namespace platform::zip {

// Zips the one file `file` under its own name, as far as it reached when the zip opened it (a program
// still writing it adds to the next zip; a file that grew meanwhile is told to `progress`, onGrew). A pipe, a socket or a device has no content to zip: it is
// told to `progress` (onLeftOut) and the zip ends with NothingToZip, at once, never waiting for a
// writer at the pipe's other end. The archive is handed over whole under its scratch name beside
// `archive`, for the caller to name; any failure leaves no archive behind.
foundation::Result<WholeArchive> zipOneFile(const std::filesystem::path& file, const std::filesystem::path& archive,
    const ZipProgress& progress = {});

}  // namespace platform::zip
