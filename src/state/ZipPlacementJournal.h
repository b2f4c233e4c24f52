#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"

// A zip archive taking its name where an item already has it, kept in the application home from before
// that item is set aside until the person has been told what became of it, so that a run stopped
// outright (a kill, a power cut) is finished or undone at the next start and an item kept as
// "NAME (old).zip" is always named. The record is rewritten before each item is set aside. Each record
// is one small file, written whole or not at all.
struct ZipPlacementRecord {
    // An item that had the archive's name, and the "(old)" name it is given: recorded before the rename
    // is made, so a stop right after it still finds the item there.
    struct SetAside {
        std::string keptAs;
        platform::foundation::DeviceItemState state;
    };

    std::string tag;
    // The archive's folder below Documents ("" at the top) and its name ("notes.txt.zip").
    std::string folder;
    std::string name;
    // The finished archive as it was written, by which a start knows whether it took its name.
    platform::foundation::DeviceItemState archive;
    // The one item the archive may replace: the file the person's listing showed under its name (with
    // that listing's time), or the archive the same screen's previous zip wrote there. Anything else set
    // aside is kept.
    std::optional<platform::foundation::DeviceItemState> listed;
    platform::foundation::WallTime listedAt{};
    // Its change time as listed, where the listing gave one (see ListedItem::deviceChanged).
    std::optional<std::int64_t> listedChanged;
    std::optional<platform::foundation::DeviceItemState> ownEarlier;
    std::vector<SetAside> setAside;
    // The archive has its name, or has given up, and each item set aside was removed, put back or kept:
    // only telling the person is left.
    bool placed = false;

    // The zipped item's name: the archive's without ".zip".
    std::string zipped() const;
};

class ZipPlacementJournal {
public:
    static platform::foundation::Status record(const ZipPlacementRecord& record);
    static void forget(const std::string& tag);
    // Every record left, in no particular order; unreadable ones are skipped and logged.
    static std::vector<ZipPlacementRecord> pending();
    static std::filesystem::path folder();
};
