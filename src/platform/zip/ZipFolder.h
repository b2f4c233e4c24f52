#pragma once

#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/zip/ZipProgress.h"

namespace platform::zip {

// Zips every regular file below `folder`, at any depth and hidden ones included, each under its
// relative "/" path; a folder gets an entry of its own only when nothing zipped lies below it, which
// keeps empty ones, and links are not followed. Any failure
// leaves no archive behind (and an earlier file at `archive` untouched).
foundation::Status zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
    const ZipProgress& progress = {}, unsigned threads = 0);

}  // namespace platform::zip
