#pragma once

#include <string>

#include "state/Storage.h"

// One file: on the device and on Dropbox by its folder path below the storage root ("" at the root)
// and its name; on SkyDrive and Google Drive by its item identifier (and, for Google Drive, the
// address its content is fetched from), the name being what it is called there.
struct FileAddress {
    Storage storage = Storage::Device;
    std::string folder;
    std::string name;
    std::string itemId;
    std::string downloadUrl;
};
