#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace platform::foundation {

enum class FileType { Folder, Regular, SymbolicLink, Other };

struct FileAttributes {
    FileType type = FileType::Other;
    std::uint64_t size = 0;
    WallTime modificationDate;
    // When the item itself last changed in any way (bytes, name, owner, dates): no tool can set it back.
    WallTime statusChangeDate;
    mode_t permissions = 0;
    std::uint64_t inode = 0;  // which item of its file system it is, whatever its name
    // When the item was made, where the file system keeps it (a listing's entries only); 0 elsewhere. An
    // inode freed by a delete is handed to the next item made: only the birth time tells the two apart.
    std::int64_t bornNanoseconds = 0;
};

// One entry of a folder as a listing needs it: a folder reached through a link counts as a folder,
// and only a regular file carries its size and modification date, once described.
struct DirectoryEntry {
    std::string name;
    FileType type = FileType::Other;
    bool isFolder = false;
    // Whether size and modificationDate are filled in; a listing leaves them to describeEntry.
    bool described = false;
    std::uint64_t size = 0;
    WallTime modificationDate;
    // Gone by the time it was looked up: it has no size or date to show.
    bool vanished = false;
};

// The file operations the screens and workers use. Nothing here follows a symbolic link it finds
// inside a tree: walks and copies treat a link as an item of its own.
class FileManager {
public:
    // Both follow a link at `path` itself, as the platform's existence checks did.
    static bool fileExists(const std::filesystem::path& path);
    static bool directoryExists(const std::filesystem::path& path);

    // Entry names of one folder, sorted.
    static Result<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& folder);
    // The same entries sorted by name, with what a listing shows of each. Large folders are listed
    // with the type the folder itself records for each entry: only a link or an entry of unknown type
    // is asked about up front. A regular file's size and date are left to describeEntry.
    static Result<std::vector<DirectoryEntry>> entriesOfDirectory(const std::filesystem::path& folder);
    // Fills in size and date of an entry of `folder` that is not described yet. An entry that is gone
    // or has changed into something other than a regular file meanwhile is described as it is now.
    static void describeEntry(const std::filesystem::path& folder, DirectoryEntry& entry);
    // The entry `name` of the open folder `folderFd` as far as the type its folder records for it
    // (a readdir d_type) tells; a link or an unknown type is looked up at once.
    static DirectoryEntry entryOfListedType(int folderFd, std::string name, unsigned char recordedType);
    // Every item below `folder` as a "/"-separated relative path, hidden ones included, sorted per
    // level with each folder directly before its contents. An item gone between the listing and its
    // lookup is left out; one that cannot be looked up fails the walk.
    static Result<std::vector<std::string>> subpathsOfDirectory(const std::filesystem::path& folder);

    // Every entry of one folder with its attributes as attributesOfItem gives them, sorted by name; each
    // is looked up relative to the open folder, so a walk of thousands of files never resolves their
    // whole paths. An entry gone between the listing and its lookup is left out; any other failure to
    // look one up (a folder that can be listed but not searched, an I/O error) fails the whole listing.
    static Result<std::vector<std::pair<std::string, FileAttributes>>> contentsOfDirectoryWithAttributes(
        const std::filesystem::path& folder);
    // Of the item itself, never of what a link points at.
    static Result<FileAttributes> attributesOfItem(const std::filesystem::path& path);
    static Status setModificationDate(const std::filesystem::path& path, WallTime date);

    // Without intermediates the parent must exist and `path` must not.
    static Status createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories);
    // Moves into a free name, never over what has `to` (EEXIST). Across file systems only a file in the
    // program's temporary folder moves (copied whole under the name, then dropped there); anything
    // else is refused (EXDEV): removing the source among the person's items is RemovalGate's alone.
    static Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
};

}  // namespace platform::foundation
