#pragma once

#include <optional>
#include <string>

#include "actions/FolderAddress.h"
#include "state/ListedItem.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/ItemRecord.h"

// The record a listing row keeps of its item (see ItemRecord.h), and the ListedItem a destructive
// request made from the row carries: read from the row as it was listed, never looked up again.
void keepDeviceState(ItemRecord& record, const platform::foundation::DeviceItemState& state);
void keepServiceRecord(ItemRecord& record, const std::string& id, const std::string& revision);
void keepListedAt(ItemRecord& record, platform::foundation::WallTime listedAt);

// Row `row` of a listing of `folder` (a path below the storage root for the device and Dropbox, the
// folder's identifier for SkyDrive and Google Drive). A row that kept nothing gives an item no
// guarded request acts on: it is refused as changed; one that kept no listing time, an item whose
// folder no delete removes.
ListedItem listedItemOfRow(const ItemRecord& record, int row, const FolderAddress& folder);
