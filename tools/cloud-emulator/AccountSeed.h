#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace cloud_emulator {

// One item put into an emulated account before first use: a folder when `content` is empty, else a
// file holding a copy of `content`'s bytes. Drive records `mimeType` for a file; the others ignore it.
struct SeedItem {
    std::vector<std::string> path;  // components below the account's root
    std::filesystem::path content;
    std::string mimeType;
};

// Each of these writes `items` (a folder listed before anything inside it) straight into the store of
// one service over `serviceRoot`, as mountStandardServices lays the folders out. A service reads its
// store when it is made, so seeding comes before the services over the same folder exist.
platform::foundation::Status seedDropboxAccount(const std::filesystem::path& serviceRoot,
                                                const std::vector<SeedItem>& items);
platform::foundation::Status seedGraphAccount(const std::filesystem::path& serviceRoot,
                                              const std::vector<SeedItem>& items);
platform::foundation::Status seedDriveAccount(const std::filesystem::path& serviceRoot,
                                              const std::vector<SeedItem>& items);

}  // namespace cloud_emulator
