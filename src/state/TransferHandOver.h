#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/AppProtocols.h"
#include "state/CloudSignIns.h"
#include "state/ListedItem.h"
#include "state/Storage.h"

namespace platform::media {
class PhotoAsset;
}

// One chosen item of a multi-item copy, move or sync attach: the item as its row listed it when the
// person chose it, carried whole to the last request, so that its name, identifier and download
// address are never paired up by position with another item's, and a move removes its source only
// while it is still that item.
struct TransferItem {
    ListedItem listed;
    // Files: the size and date text of the row; empty for folders.
    std::string sizeText;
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
