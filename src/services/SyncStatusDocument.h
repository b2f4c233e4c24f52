#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "services/SyncStatusStore.h"

// The sync status file's document as its entries, read straight from the text into them: the document
// of a pair of 10,000 files is never built in memory first, which cost most of a run with nothing to
// do. Entries of a kind it does not expect (an unknown member, a value of another type) are skipped
// as the members they stand for were: a file entry that is not an object, a folder date that is not
// an integer. Text that is not one JSON object reads as nothing.
struct SyncStatusDocument {
    int format = 0;
    std::int64_t generation = 0;
    std::map<std::string, SyncRecord> files;
    std::map<std::string, platform::foundation::WallTime> folders;
    std::map<std::string, SyncPairIdentity> pairs;
    // "devices", and "deviceIds" of earlier versions, which kept the inode alone.
    std::map<std::string, DeviceIdentity> devices;

    static std::optional<SyncStatusDocument> read(std::string_view text);
};
