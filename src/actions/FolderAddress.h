#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/FileAddress.h"
#include "state/Storage.h"

// "fromDropBox" -> Dropbox, "fromSkyDrive", "fromGoogleDrive"; anything else is the device.
Storage storageFromComingState(std::string_view state);
// The picker's mode names: "Dropbox", "SkyDrive", "GoogleDrive"; anything else is the device.
Storage storageFromPickerMode(std::string_view mode);
std::string_view storageTitle(Storage storage);

// A destination folder: a path below the root for the device and Dropbox, an identifier for
// SkyDrive ("me/skydrive" at the root) and Google Drive ("root").
struct FolderAddress {
    Storage storage = Storage::Device;
    std::string folder;
    // The identifier the folder's row had when the person chose it (empty for a storage's root and
    // for a folder the program made itself): what is sent there counts as arrived only while the
    // folder still stands as chosen (StorageRequests::confirmFolder).
    std::string listedId;
};

// "/folder/name", or "/name" at the root.
std::string dropboxPathOf(const std::string& folder, const std::string& name);
