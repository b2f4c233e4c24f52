#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// The application's home folder and its fixed parts; every file the program keeps lives below it.
class AppHome {
public:
    explicit AppHome(std::filesystem::path root);

    // --home DIR, else $XDG_DATA_HOME/velt-files, else ~/.local/share/velt-files.
    static std::filesystem::path defaultRoot();
    static AppHome& current();
    static void setCurrent(std::shared_ptr<AppHome> home);

    // Creates the root and Documents/, Library/Preferences/, Library/Keychain/ (0700), tmp/, PhotoLibrary/.
    Status prepare() const;
    // Empties tmp/, the scratch of a run (camera pictures, open-in copies): whatever a run that was
    // killed left there. Only for the one program holding the home.
    void sweepTemporaryFolder() const;
    // Removes one file of tmp/ a run is done with (a download that was not to be kept); a path outside
    // tmp/ is left alone.
    void removeTemporary(const std::filesystem::path& file) const;
    // Removes from every folder the program writes into (writtenFolders) the hidden files that writes
    // in progress keep beside their target (an archive being zipped, an entry being unzipped, a
    // download, an atomic save, a journal record, a copy) and that a run stopped outright left behind:
    // only those carrying the program's ScratchMark, never a file that merely has such a name, except
    // in the folders no one but the program writes into (programOnlyFolders), where the name is enough.
    // Only for the one program holding the home.
    void sweepUnfinishedFiles() const;

    // A folder the program writes files into by a scratch file beside the target.
    struct WrittenFolder {
        std::filesystem::path folder;
        bool withSubfolders = true;
    };
    // All of them, one list, so that a new place of writes is swept by adding it here: Documents, the
    // Library (settings, keychain, journals, sync status, the emulated clouds), the Outbox, and the
    // home's own top (the page's address).
    std::vector<WrittenFolder> writtenFolders() const;
    // The folders among them that hold the program's own files alone (settings, keychain, journals):
    // a hidden file there named as a write in progress is one of its own whether or not it got its
    // mark, which a stop may cut off between the file's creation and the marking.
    std::vector<std::filesystem::path> programOnlyFolders() const;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path documents() const { return m_root / "Documents"; }
    std::filesystem::path library() const { return m_root / "Library"; }
    std::filesystem::path preferences() const { return library() / "Preferences"; }
    std::filesystem::path keychain() const { return library() / "Keychain"; }
    // The records of replaces and of moved sources in progress, kept across a stop.
    std::filesystem::path replaceJournal() const { return library() / "Replaces"; }
    std::filesystem::path movedSourceJournal() const { return library() / "MovedSources"; }
    std::filesystem::path syncedDeleteJournal() const { return library() / "SyncedDeletes"; }
    std::filesystem::path zipPlacementJournal() const { return library() / "ZipPlacements"; }
    std::filesystem::path tmp() const { return m_root / "tmp"; }
    std::filesystem::path photoLibrary() const { return m_root / "PhotoLibrary"; }
    std::filesystem::path outbox() const { return m_root / "Outbox"; }

private:
    std::filesystem::path m_root;
};

}  // namespace platform::foundation
