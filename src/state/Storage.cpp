/*
 * Translates a storage to its stored mode text and back, and looks up its fixed traits. The two
 * text functions have to stay inverse: Storage::Dropbox gives "fromDropBox", which parses to
 * Storage::Dropbox again.
 */
#include "state/Storage.h"

std::optional<Storage> storageFromMode(std::string_view mode) {
    // The match is exact and case-sensitive: "fromDropbox" with a small b gives nullopt.
    if (mode == "fromLocalDevice") return Storage::Device;
    if (mode == "fromDropBox") return Storage::Dropbox;
    if (mode == "fromSkyDrive") return Storage::SkyDrive;
    if (mode == "fromGoogleDrive") return Storage::GoogleDrive;
    return std::nullopt;
}

std::string_view modeText(Storage storage) {
    switch (storage) {
        case Storage::Device: return "fromLocalDevice";
        case Storage::Dropbox: return "fromDropBox";
        case Storage::SkyDrive: return "fromSkyDrive";
        case Storage::GoogleDrive: return "fromGoogleDrive";
    }
    return {};
}

const StorageTraits& traits(Storage storage) {
    // Static, so the returned reference stays valid after the call. The values are positional, in
    // the order of the fields of StorageTraits; two swapped flags would still compile.
    static constexpr StorageTraits kDevice{true, false, false, "Device", "the device"};
    static constexpr StorageTraits kDropbox{true, true, false, "Dropbox", "Dropbox"};
    static constexpr StorageTraits kSkyDrive{false, true, false, "SkyDrive", "SkyDrive"};
    static constexpr StorageTraits kGoogleDrive{false, false, true, "GoogleDrive", "Google Drive"};
    switch (storage) {
        case Storage::Device: return kDevice;
        case Storage::Dropbox: return kDropbox;
        case Storage::SkyDrive: return kSkyDrive;
        case Storage::GoogleDrive: return kGoogleDrive;
    }
    return kDevice;
}
