#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "platform/foundation/FileManager.h"

// The mark a folder screen sets on the files it lists, for the system rather than for the person.
// Setting it rewrites a file's metadata, so a file that carries it already is left alone, and a folder
// unchanged since every file listed in it was marked is not gone through again.
class ListedFilesMark {
public:
    static constexpr const char* kAttribute = "SubFolderFile";

    // The folder as it is before it is listed; what the marking remembers a finished folder by.
    struct FolderState {
        bool known = false;
        dev_t device = 0;
        ino_t inode = 0;
        struct timespec modified {};
        // The folder's change time, which no program can set back: restoring the modification time
        // after adding or replacing files (as archive tools and copy programs do) still moves it.
        struct timespec changed {};
        // When the folder was looked at.
        struct timespec seen {};
    };
    static FolderState stateOf(const std::filesystem::path& folder);

    // Marks the files among `entries` (listed from `folder` when it was in `listedAt`) that do not
    // carry the mark yet; answers how many it set.
    static std::size_t markListedFiles(const std::filesystem::path& folder, const std::vector<platform::foundation::DirectoryEntry>& entries,
                                       const FolderState& listedAt);
};
