#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"
#include "services/SyncPlan.h"

// Which folders a pair joined when it was last in sync. A folder deleted and made again under the same
// name is another folder: its identity differs, and what was recorded of the old one means nothing for it.
struct SyncPairIdentity {
    std::string dropboxId;        // Dropbox's id of its folder
    std::uint64_t device = 0;     // the device folder's file system and inode
    std::uint64_t inode = 0;
    std::int64_t bornNanoseconds = 0;  // when the device folder was made; 0 where the file system does not say

    bool operator==(const SyncPairIdentity&) const = default;
};

// The sync status of every synced folder, kept in a file of its own ("Library/DropboxSyncStatus.json"),
// keyed by the item's Dropbox key (see sync_paths::keyOf). A file's entry holds the device file's size and
// modification time and Dropbox's revision and content hash; entries of earlier versions hold a date only.
// The status once kept in the user defaults ("DropboxSyncFiles", "DropboxSyncFolders") moves into the file
// the first time it is loaded. A save replaces the file whole (temporary file, flush, rename), so a stop at
// any moment leaves the old status or the new one, and only when something changed. Between saves, what
// each completed step of a run learned is appended to a journal beside the file ("DropboxSyncStatus.journal"),
// which a load replays, so that a run stopped half-way keeps what it did: a file it brought down and the
// person then deleted is a deletion, not a new file. A run owns its store from load to save; the file
// on disk is read again only when someone else wrote it meanwhile.
class SyncStatusStore {
public:
    static SyncStatusStore load();
    static std::filesystem::path location();

    // What a file on disk is at one moment; a write changes it (a save renames a new file in place, a
    // journal line makes it longer).
    struct Stamp {
        bool exists = false;
        std::uint64_t inode = 0;
        std::int64_t size = 0, modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    // The status file and its journal as they are now: equal at two moments, nothing was written between.
    struct OnDisk {
        Stamp file, journal;
        bool operator==(const OnDisk&) const = default;
    };
    static OnDisk onDisk();
    // Forgets every entry at or below a Dropbox folder, identity included; an empty key forgets everything.
    static void forgetBelow(const std::string& folderKey);

    // The entries below the Dropbox folder `rootKey`, keyed below it.
    SyncStatus statusBelow(const std::string& rootKey) const;
    SyncPairIdentity identity(const std::string& rootKey) const;
    // One step's effect, kept in the journal until the next save: a file's record, or none for a file
    // no longer recorded; a folder's date; every entry at or below `key` forgotten. `device` is the
    // device item the record stands for (see SyncStatus::devices), none when it is not known.
    void noteFile(const std::string& rootKey, const std::string& key, const SyncRecord* record, const DeviceIdentity* device);
    void noteFolder(const std::string& rootKey, const std::string& key, platform::foundation::WallTime date,
                    const DeviceIdentity* device);
    void noteForgotten(const std::string& rootKey, const std::string& key, bool files, bool folders);
    // The pair's folders as the run found them; `anew` forgets what was recorded of the folders before.
    void notePair(const std::string& rootKey, const SyncPairIdentity& identity, bool anew);

    // Replaces what is kept below `rootKey` and its identity; writes the file only when that changed it.
    platform::foundation::Status save(const std::string& rootKey, const SyncStatus& status,
                                      const SyncPairIdentity& identity);

    const std::map<std::string, SyncRecord>& files() const { return m_files; }
    const std::map<std::string, platform::foundation::WallTime>& folders() const { return m_folders; }

private:
    static Stamp stampOf(const std::filesystem::path& file);
    static std::filesystem::path journalLocation();
    void readFile();
    void replayJournal();
    // A file's step, as noted or as read back from the journal: its record and device item, or their removal.
    void applyFile(const std::string& key, const SyncRecord* record, const DeviceIdentity* device);
    void apply(const nlohmann::json& step);
    void append(nlohmann::json step);
    void appendLine(const std::string& line);
    // The journal, open for appending; negative when it cannot be opened.
    int journalForAppending();
    void migrateFromUserDefaults();
    platform::foundation::Status writeFile();

    std::map<std::string, SyncRecord> m_files;
    std::map<std::string, platform::foundation::WallTime> m_folders;
    std::map<std::string, SyncPairIdentity> m_pairs;
    std::map<std::string, DeviceIdentity> m_devices;
    // Each save numbers the file anew; journal lines of an older number were folded into it already.
    std::int64_t m_generation = 0;
    // What the file on disk was when this store read or wrote it.
    Stamp m_stamp;
    platform::foundation::UniqueFd m_journal;
};
