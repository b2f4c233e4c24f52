/*
 * Turns strings into storages and storages into titles, partly through the storage traits, and
 * builds a rooted path from a folder and a name.
 */
#include "actions/FolderAddress.h"

Storage storageFromComingState(std::string_view state) {
    // A state that storageFromMode does not know has no value and becomes the device.
    return storageFromMode(state).value_or(Storage::Device);
}

Storage storageFromPickerMode(std::string_view mode) {
    if (mode == "Dropbox") return Storage::Dropbox;
    if (mode == "SkyDrive") return Storage::SkyDrive;
    if (mode == "GoogleDrive") return Storage::GoogleDrive;
    return Storage::Device;
}

std::string_view storageTitle(Storage storage) { return traits(storage).title; }

// "a/b/" with "c.txt" gives "/a/b/c.txt".
std::string dropboxPathOf(const std::string& folder, const std::string& name) {
    std::string trimmed = folder;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed.empty() ? "/" + name : "/" + trimmed + "/" + name;
}
