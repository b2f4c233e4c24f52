#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/DeviceItemState.h"
#include "state/FileAddress.h"

// A folder the program made empty for itself under a scratch name, and what it set out to write into
// it, recorded before the writing began: the record such a folder is removed by when the writing was
// stopped before what it wrote could be read back as a WrittenRecord. The writer writes each file whole
// under its planned path and stamps it with its planned modification time, so a file there is as
// written while it has its planned size and time and came there after the folder was made (its birth,
// where the file system keeps one). RemovalGate removes only such files and, once empty, the planned
// folders and the folder itself; whatever else stands there is named.
struct ScratchPlan {
    struct File {
        // Below the folder, "/"-separated.
        std::string path;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
    };

    // The folder, on the device: its folder below Documents and its name.
    FileAddress folder;
    // The folder as made, still empty.
    platform::foundation::DeviceItemState made;
    std::vector<File> files;
    // The folders to be made below it ("sub", "sub/deeper"); the folders holding a planned file count too.
    std::vector<std::string> folders;
};
