#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/StorageRequests.h"

// The end of a folder moved file by file between two storages: from the source it removes only what
// the run copied, file by file and each only while it is still the one the run read, then each folder
// the run went through, deepest first, only once it is empty and still the folder the run read (found
// again by its identity in its parent, and removed bound to that fresh record, so that on SkyDrive a
// file arriving after the check changes the folder's eTag and the service refuses). A file changed
// since it was read or that can't be removed, and a folder that still holds anything (a file that
// stayed, one that arrived while the run copied, an item its listing could not read) or is no longer
// the one read, stays where it is and is named in the answer; so does a file whose folder, or any
// folder between it and the moved one, is no longer where the run read it (moved out meanwhile). On Google Drive
// what goes is put in the trash, as a person's own delete there would. The run that copied the files
// owns it; a pending request keeps it alive until it has answered once, never after cancel().
class MovedSourceCleanup : public std::enable_shared_from_this<MovedSourceCleanup> {
public:
    // The names of what stayed, deepest first.
    using Done = std::function<void(const std::vector<std::string>& stayed)>;

    // Its requests belong to `signIns`, those of the run that copied the files: once an account holds
    // another sign-in, nothing of it is removed.
    static std::shared_ptr<MovedSourceCleanup> create(CloudSignIns signIns);
    // A file the run copied, as its folder's listing showed it just before the run read it: it goes
    // only while it is still that file.
    void addFile(const FolderAddress& folder, const StorageRequests::Entry& listed);
    // A folder the run went through (the moved folder itself first, then those below it in the order
    // they were read), as its parent's listing showed it.
    void addFolder(const ListedItem& folder);
    void run(Done done);
    void cancel();

private:
    using File = ListedItem;

    explicit MovedSourceCleanup(CloudSignIns signIns) : m_requests(StorageRequests::create(std::move(signIns))) {}
    void removeFiles(std::size_t index);
    // The folders the run read between the moved folder and `file`, the moved folder first; none
    // where a path names the file's place.
    std::vector<ListedItem> ancestryOf(const File& file) const;
    void confirmAncestry(std::size_t index, std::vector<ListedItem> chain);
    void removeFile(std::size_t index);
    void removeFolders(std::size_t left);
    // The folder once it is known to be the one read and empty; `now` its record as listed just before.
    void removeEmptiedFolder(std::size_t left, const ListedItem& now);
    void folderStays(std::size_t left, const std::string& why);
    void end();

    std::vector<File> m_files;
    std::vector<ListedItem> m_folders;
    std::vector<std::string> m_stayed;
    Done m_done;
    std::shared_ptr<StorageRequests> m_requests;
};
