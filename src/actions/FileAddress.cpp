/*
 * Turns two sets of strings into a storage value, gives a storage its title, and joins a folder
 * and a name into one rooted path. Both lookups compare exactly, letter case included, and end in
 * the device, so an unknown or empty string raises no error.
 */
#include "actions/FileAddress.h"

FileStorage storageFromComingState(std::string_view state) {
    if (state == "fromDropBox") return FileStorage::Dropbox;
    if (state == "fromSkyDrive") return FileStorage::SkyDrive;
    if (state == "fromGoogleDrive") return FileStorage::GoogleDrive;
    return FileStorage::Device;
}

FileStorage storageFromPickerMode(std::string_view mode) {
    if (mode == "Dropbox") return FileStorage::Dropbox;
    if (mode == "SkyDrive") return FileStorage::SkyDrive;
    if (mode == "GoogleDrive") return FileStorage::GoogleDrive;
    return FileStorage::Device;
}

std::string_view storageTitle(FileStorage storage) {
    switch (storage) {
        case FileStorage::Device: return "Device";
        case FileStorage::Dropbox: return "Dropbox";
        case FileStorage::SkyDrive: return "SkyDrive";
        case FileStorage::GoogleDrive: return "GoogleDrive";
    }
    return {};
}

// Slashes at both ends of the folder are dropped first: "/a/b/" with "c.txt" gives "/a/b/c.txt",
// and "/" or "" gives "/c.txt".
std::string dropboxPathOf(const std::string& folder, const std::string& name) {
    std::string trimmed = folder;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed.empty() ? "/" + name : "/" + trimmed + "/" + name;
}
