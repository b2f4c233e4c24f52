#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DeviceItemState.h"
#include "state/AppProtocols.h"
#include "state/CloudSignIns.h"
#include "state/Storage.h"

namespace platform::media {
class PhotoAsset;
}

// One chosen item of a multi-item copy, move or sync attach. Everything the destination screen needs
// travels in the same record, so an item's name, identifier and download address can never be paired
// up by position with another item's.
struct TransferItem {
    // The device or Dropbox name in the folder shown, or the SkyDrive / Google Drive item identifier.
    std::string identifier;
    // The name the person sees, and the one the item gets at the destination.
    std::string name;
    // Google Drive: the file's download address; empty when it has none (folders, native documents).
    std::string address;
    // Files: the size and date text of the row; empty for folders.
    std::string sizeText;
    bool isFolder = false;
    // The item as the row listed it when the person chose it, for a move to remove its source only
    // while it is still that item: the service's identifier (Dropbox "id:…"), the version listed (a
    // Dropbox file's rev, a SkyDrive eTag, a Google Drive file's checksum) and a device entry's state.
    std::string listedId;
    std::string listedRevision;
    std::optional<platform::foundation::DeviceItemState> listedDevice;
};

// What a list screen or the photo grid hands to the transfer destination screen.
struct TransferHandOver {
    // The storage the items lie in, and the folder shown when they were chosen (device / Dropbox path
    // below the storage root; SkyDrive / Google Drive folder identifier).
    Storage source = Storage::Device;
    std::string sourceFolder;
    std::vector<TransferItem> items;
    // The sign-ins the listing the items were chosen from was read under: the work on them belongs to
    // the source's, and fails as signed-out work does once that account was signed out or signed in
    // again meanwhile, so that it never takes the same names in another account. None for items not
    // chosen from a cloud listing.
    std::optional<CloudSignIns> listedUnder;
    // The photo copy's chosen assets.
    std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos;
    // "" (copy or move), "fromSyncDropBoxFolder" (sync attach) or "uploadAlbumPhotoOperation" (photo copy).
    std::string stringToSetScreen;
    bool isForMoveOperation = false;
    bool isComingFromDropbox = false;
    bool isComingFromRightView = false;
    // The screen the destination screen lies over, which takes it away on its Cancel.
    std::weak_ptr<PanelHolder> holder;
};

// The screen made by the class name "FolderCopyScreen" takes its hand-over through this, so the
// openers need not link it.
class TransferHandOverReceiver {
public:
    virtual ~TransferHandOverReceiver() = default;
    virtual void takeHandOver(TransferHandOver handOver) = 0;
};
