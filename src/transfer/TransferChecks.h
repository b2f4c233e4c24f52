#pragma once

#include <optional>
#include <string>
#include <vector>

#include "actions/FolderAddress.h"
#include "actions/StorageRequests.h"
#include "state/TransferHandOver.h"

// The checks a multi-item transfer passes before anything is written: pure functions of the hand-over,
// the folder shown and its listing.

Storage fileStorageOf(Storage storage);

// The alert text when the destination cannot take the selection: it is the folder the items come
// from, or lies inside one of the chosen folders (the copy would copy into itself). `opened` holds
// the folders opened from the storage root down to the destination.
std::optional<std::string> destinationRefusal(const TransferHandOver& handOver, const FolderAddress& destination,
                                              const std::vector<FolderAddress>& opened,
                                              const std::vector<StorageRequests::Entry>& listing);

// Each chosen item whose name is taken in the destination listing (files and folders alike), with the
// destination entry it would replace, in selection order.
struct NameClash {
    std::size_t itemIndex = 0;
    StorageRequests::Entry existing;
};
std::vector<NameClash> nameClashes(const TransferHandOver& handOver, const std::vector<StorageRequests::Entry>& listing);

// The alert text when a folder the person would replace holds the chosen items (it is the folder they
// were chosen in, or lies above it): replacing it would remove what is being copied or moved.
std::optional<std::string> replaceRefusal(const TransferHandOver& handOver, const FolderAddress& destination,
                                          const std::vector<NameClash>& clashes);
