#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/zip/ArchiveDirectory.h"
#include "platform/zip/LeftOutEntry.h"

namespace platform::zip {

struct PlannedFile {
    std::string relative;
    // The entry in the directory's list.
    std::size_t entry = 0;
    std::uint64_t size = 0;
    std::time_t modified = 0;
    mode_t mode = 0666;
};

// A folder entry's folder to create; it gets the entry's time once everything below it is written
// (writing there changes it).
struct PlannedFolder {
    std::string relative;
    std::time_t modified = 0;
};

// What one pass over an archive's directory decides before anything is written: the folders to
// create, the files to extract (a later entry of the same name replaces an earlier one, as
// overwriting in order would), every refused entry with its reason, and the entries left out while
// the rest is extracted (links, which are never made; encrypted entries; entries compressed by a
// method not decoded here), with theirs, and the names shortened. An entry whose Unix mode says pipe,
// socket or device is a file with its bytes, as every other unzip makes it: no such item is ever made.
struct ExtractionPlan {
    std::vector<PlannedFolder> folders;
    std::vector<PlannedFile> files;
    std::vector<std::string> refusals;
    // Of those, the paths of the entries refused as they would lead out of the folder through a link
    // that stands in it.
    std::vector<std::string> throughLinks;
    std::vector<LeftOutEntry> leftOut;
    // Entries extracted under a shorter name than theirs, which no folder on the disk could hold, each
    // with the name it got.
    std::vector<std::string> shortened;
    std::uint64_t totalBytes = 0;

    static ExtractionPlan read(const ArchiveDirectory& archive, const std::filesystem::path& root);
};

}  // namespace platform::zip
