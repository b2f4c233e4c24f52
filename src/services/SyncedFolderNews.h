#pragma once

#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBMetadata.h"
#include "services/SyncPlan.h"

// What deleting a synced folder on Dropbox would take that the person never saw on the device: the
// items of the folder's recursive listing (`listing`, of the folder keyed `folderKey`) added or changed
// since the pair's last sync, and every item the listing left out. Each is named by its path on Dropbox.
std::vector<std::string> dropboxItemsUnseenSinceSync(const platform::clouds::dropbox::DBMetadata& listing,
                                                     const std::string& folderKey, const SyncStatus& lastStatus);
