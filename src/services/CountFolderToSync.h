#pragma once

#include <optional>
#include <string>
#include <vector>

// The sync registry: which local folders are attached to a Dropbox folder, the Dropbox folder of each,
// and which of them changed on the device since their last sync. Keys are absolute local folder paths.
class CountFolderToSync {
public:
    // Registers the pair; `dropBoxPath` ends in "/", which is dropped, as stored registries expect.
    static void setValueAtPathWithDropBoxPath(const std::string& path, const std::string& dropBoxPath);
    static bool getValueForKey(const std::string& path);
    // Empty when the folder is not registered.
    static std::string getDropBoxPathForKey(const std::string& path);
    static bool isFolderModified(const std::string& path);
    static void setSyncFolderModified(const std::string& path);
    // Removes the folder from all three dictionaries; the pair dictionary goes when no pair is left.
    static void unregister(const std::string& path);

    // Keeps the registry on the device folders the program itself renames, moves or deletes, so that
    // no pair is left naming a folder that has gone (a sync would take the missing folder for one
    // whose items were all deleted).
    // Renamed or moved (`movedTo` set; called once the move is done): every pair at or below `folder`
    // follows it, changed mark included.
    // Deleted (`movedTo` empty; called before anything is removed): nothing changes; the result names
    // the synced folders at or below `folder`. Their sync must be turned off, after the person's
    // answer, before the folder may go; the delete goes ahead only on an empty result.
    static std::vector<std::string> followDeviceFolder(const std::string& folder,
                                                       const std::optional<std::string>& movedTo);

    // A synced folder that is not on the device. Nobody makes it again and nothing is sent for it: an
    // empty folder in its place would read as "every item deleted here" and empty its Dropbox folder.
    // Whoever finds it missing says so with this message and forgets what was recorded of its last
    // sync, so that a folder that comes back at that path is merged with Dropbox, never emptied.
    static bool isSyncedFolderMissing(const std::string& path);
    static std::string missingFolderMessage(const std::string& path);
    // Why a synced folder that seems missing is there but out of reach (a folder above it that cannot
    // be searched): the error number, or 0 when it is there or truly gone. Such a folder is not missing,
    // and what was recorded of it stays.
    static int syncedFolderUnreached(const std::string& path);
    // A synced folder as a message names it: by its path below Documents, as two synced folders may
    // share a last name.
    static std::string shownFolderName(const std::string& path);
};
