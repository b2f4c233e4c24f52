#pragma once

#include <filesystem>
#include <variant>

#include "state/UnzipRecords.h"

// Every removal an unzip into a folder that stands makes goes through removeUnzipItem, and acts only on
// the very item its record names, in the version recorded: what the unzip itself wrote (a file, or one
// of its folders once nothing is left in it), a file of the person's set aside as the listing showed
// it, or the unzip's own scratch folder, which no listing shows, with what it holds while the tree was
// still growing in it. Whatever else stands at the path stays.

// The scratch folder as the unzip made it ("<archive>.arriving-<tag>").
struct UnzipScratchFolder {
    platform::foundation::DeviceItemState state;
};

// The record an item is removed by.
using UnzipRemovable = std::variant<UnzipWrittenItem, UnzipSeenFile, UnzipScratchFolder>;

struct UnzipRemoval {
    enum class Result {
        Removed,
        NotThere,
        // Another item has the path, or the one recorded in another version: left as it is.
        NotTheRecordedItem,
        // A folder the unzip wrote holds what someone else put in it since: left, with all it holds.
        HoldsOthers,
        Failed,
    };
    Result result = Result::NotThere;
    // The errno of a removal that failed.
    int error = 0;
};

UnzipRemoval removeUnzipItem(const std::filesystem::path& at, const UnzipRemovable& record);
