#pragma once

#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/zip/ZipProgress.h"

namespace platform::zip {

// Zips every regular file below `folder`, at any depth and hidden ones included, each under its
// relative "/" path; folders get no entries of their own and links are not followed. Any failure
// leaves no archive behind (and an earlier file at `archive` untouched).
foundation::Status zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
    const ZipProgress& progress = {}, unsigned threads = 0);

}  // namespace platform::zip
