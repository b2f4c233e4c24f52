#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/FolderAddress.h"
#include "actions/ProgramsOwnItems.h"
#include "actions/StorageRequests.h"

// What both pickers say to a confirm before the chosen folder's listing has arrived: its clashes are
// not known yet.
inline constexpr const char* kFolderStillLoading = "This folder is still loading. Please try again in a moment.";

// Where a destination picker is: no storage (the chooser), or a folder of one storage with the folders
// opened below its root. The address of the folder shown is always derived from the trail, so the
// folder a transfer goes to is the one the person sees. Plain value, owned by its screen.
class DestinationFolders {
public:
    static FolderAddress rootOf(Storage storage);

    // Shows the root of `storage`.
    void choose(Storage storage);
    // Back to the chooser.
    void reset();
    const std::optional<Storage>& storage() const { return m_storage; }
    // The folder shown; the device root when no storage is chosen.
    FolderAddress current() const;
    // The title of the folder shown: its name, or `rootTitle` at the storage root.
    std::string title(const std::string& rootTitle) const;
    bool atRoot() const { return m_trail.empty(); }
    // Opens a folder entry of the folder shown; false (nothing changes) for a file or a cloud folder
    // without an identifier.
    bool open(const StorageRequests::Entry& entry);
    // One level up; false at the storage root.
    bool up();
    // The addresses of the folders opened below the root, top first.
    std::vector<FolderAddress> openedFolders() const;
    // The alert (title, message) for a folder the storage would not make; `error` is its reason.
    static std::pair<std::string, std::string> creationFailureAlert(Storage storage, const std::string& error);
    // The program's scratch folders, the items `own` names and the Dropbox placeholder file are never
    // listed in a picker.
    static bool offers(const ProgramsOwnItems& own, const FolderAddress& shown, const StorageRequests::Entry& entry);
    // The icon of a folder row: a device folder attached for sync shows it, and whether it changed
    // since its last sync.
    static std::string folderImage(const FolderAddress& shown, const std::string& name);

private:
    std::optional<Storage> m_storage;
    std::vector<std::pair<std::string, FolderAddress>> m_trail;
};
