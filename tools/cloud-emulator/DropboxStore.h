#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cloud-emulator/IndexLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// What a file's stat says of it, by which a change made by hand in the store is noticed without reading
// its bytes: a write changes its size or modification time, a save by rename its inode, and even one that
// puts both back as they were (`touch -r`) its change time.
struct DiskFileState {
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
    std::int64_t changedNanoseconds = 0;

    static DiskFileState of(const struct stat& info);
    bool operator==(const DiskFileState&) const = default;
};

// One file or folder as the Dropbox emulator knows it.
struct DropboxEntry {
    bool isFolder = false;
    std::string name;
    std::string pathLower;    // "" for the root
    std::string pathDisplay;
    std::string id;
    std::string rev;          // files only
    std::uint64_t size = 0;   // files only
    std::string contentHash;  // files only
    std::string clientModified;
    std::string serverModified;
    std::filesystem::path diskPath;
};

// The namespace of the emulated account: the files themselves under <root>/files, mirrored with the
// case they were given, and what the disk cannot hold (ids, revisions, times, content hashes, shared
// links) in <root>/state/index.json, so that the account survives a restart. Each change appends its
// items to <root>/state/index.log, so a store costs the same however large the tree; the log is folded
// into index.json once it outgrows it. A move, a stored file and a deletion are each one line, written
// before the disk is changed and finished at the next start when a kill came in between, so that a
// kill never parts an item from its id nor a file's bytes from its revision. Items put into the folder by hand get their ids on first
// sight, and a file changed by hand a new revision and hash, as another device's save reaches the service.
// Lookups ignore case; no two siblings differ only by case.
class DropboxStore {
public:
    DropboxStore(std::filesystem::path root, std::function<platform::foundation::WallTime()> now);

    DropboxEntry root() const;
    // By components of a validated path; case-insensitive.
    std::optional<DropboxEntry> find(const std::vector<std::string>& components);
    std::optional<DropboxEntry> findById(const std::string& id);
    std::optional<DropboxEntry> findByRev(const std::string& rev);
    // The file as revision `rev` stored it, the current one or one replaced or deleted since while this
    // store has run, its bytes in revisionsFolder(); none when it is not kept.
    std::optional<DropboxEntry> findRevision(const std::string& rev);
    // Where a file's bytes are read from for sending: its revision's own copy while that is still the
    // file (a newer version stored while the answer goes out does not change what it sends), else the
    // file itself (changed by hand).
    std::filesystem::path bytesOf(const DropboxEntry& file) const;
    // A folder's items as its one read found them, ordered by their lowercased names.
    struct FolderItem {
        std::string key, name;  // lowered, as on disk
        bool isFolder = false;
        struct stat info {};    // files only
    };
    // What the disk holds below a folder, every folder of the tree read before any item's record is made:
    // the reads (thousands of stats for a large tree) go side by side on a few threads, while the records,
    // which change the store, are made one by one by children().
    struct TreeRead {
        std::unordered_map<std::string, std::vector<FolderItem>> byDiskPath;
    };
    static TreeRead readTree(const std::filesystem::path& folder);
    // Children ordered by their lowercased names, as a listing shows them: a file's diskPath is set only
    // when its content hash is not known (its text then reads the bytes); a folder's always is. Read from
    // `read` where it holds the folder (taken out of it), else from the disk.
    std::vector<DropboxEntry> children(const DropboxEntry& folder, TreeRead* read = nullptr);
    // True when an ancestor of `components` (not the item itself) exists as a file.
    bool hasFileAncestor(const std::vector<std::string>& components);

    // Creates the folder and any missing ancestors; existing ancestors keep their case.
    platform::foundation::Result<DropboxEntry> createFolder(const std::vector<std::string>& components);
    // Moves `source` (a file in tempFolder()) into place as a new revision, replacing a file that is there.
    // `knownHash`, when given, is the source's content hash, already worked out by the caller.
    platform::foundation::Result<DropboxEntry> storeFile(const std::vector<std::string>& components,
                                                          const std::filesystem::path& source,
                                                          const std::string& clientModified,
                                                          const std::string& knownHash = {});
    // What one walk finds at a path: the item, when there is one, and the path as the store spells it
    // (the case of the items that exist, the rest as given).
    struct Lookup {
        std::optional<DropboxEntry> entry;
        std::vector<std::string> display;
    };
    Lookup lookup(const std::vector<std::string>& components);
    // As storeFile(), at a path lookup() spelt; a new name is not looked for a second time.
    platform::foundation::Result<DropboxEntry> storeFile(const Lookup& where, const std::filesystem::path& source,
                                                          const std::string& clientModified,
                                                          const std::string& knownHash = {});
    platform::foundation::Status remove(const DropboxEntry& entry);
    platform::foundation::Result<DropboxEntry> move(const DropboxEntry& entry, const std::vector<std::string>& to);
    // Gives the item another spelling of its own name, keeping its id and everything below it.
    platform::foundation::Result<DropboxEntry> respell(const DropboxEntry& entry, const std::string& name);
    platform::foundation::Result<DropboxEntry> copy(const DropboxEntry& entry, const std::vector<std::string>& to);

    // The service's content_hash: SHA-256 over the SHA-256 of every 4 MiB block.
    static std::string contentHash(const std::filesystem::path& file);

    // Files being received: on the same file system as the tree, so that storing is a rename.
    std::filesystem::path tempFolder() const { return m_root / "state" / "tmp"; }
    std::filesystem::path sessionFolder() const { return m_root / "state" / "sessions"; }
    // Every version stored, by revision, as a second name of the stored file: as the service does, a
    // replaced or deleted version's bytes stay.
    std::filesystem::path revisionsFolder() const { return m_root / "state" / "revisions"; }
    // `length` letters and digits from the system's random source.
    static std::string randomId(std::size_t length);

    // Shared links by item id: the token the link URL is built on.
    std::optional<std::string> sharedLink(const std::string& id) const;
    void setSharedLink(const std::string& id, const std::string& token);
    std::map<std::string, std::string> sharedLinks() const { return m_links; }

    // Writes ids handed out to items seen for the first time (changes save at once).
    void flush();

private:
    // A counter for order (revisions grow) and a random tail so ids are not guessable.
    std::string newToken(const std::string& prefix);
    std::string timestamp() const;
    static std::string timestamp(platform::foundation::WallTime when);

    struct Meta {
        std::string id;
        std::string rev;
        std::string clientModified;
        std::string serverModified;
        // The content hash of the file as it was when hashed, told apart from a later change by hand
        // by the file's state then.
        std::string hash;
        DiskFileState hashed;
        // Hashed within the tick of the clock that stamps files in which it was last changed: a change
        // made later in that tick would leave its state as recorded, so the next look hashes it again.
        bool racy = false;
    };

    // How far the first `count` components lead from the files folder: the last item met, how many
    // were met, and whether that item is a folder (the walk stops at a file or a missing name).
    struct Walk {
        std::filesystem::path disk;
        std::size_t matched = 0;
        bool isFolder = true;
    };
    Walk walk(const std::vector<std::string>& components, std::size_t count, std::vector<std::string>* display);
    std::optional<std::filesystem::path> locate(const std::vector<std::string>& components,
                                                std::vector<std::string>* display);
    DropboxEntry entryFor(const std::filesystem::path& disk, const std::vector<std::string>& display);
    // The item's record, when it has one of its kind.
    Meta* knownMeta(const std::string& pathLower, bool isFolder);
    // The item's record, or a new one; a new file's times from `disk`, the file as it lies.
    Meta& metaFor(const std::string& pathLower, bool isFolder, const std::filesystem::path& disk);
    // Display components for `components`, taking the case of ancestors that exist.
    std::vector<std::string> displayFor(const std::vector<std::string>& components);
    std::filesystem::path diskFor(const std::vector<std::string>& display) const;
    void rekey(const std::string& fromLower, const std::string& toLower);
    // What a logged change does to the disk once its line is written: a move or a stored file's
    // rename, or a deletion.
    struct DiskStep {
        enum class Kind { Move, Store, Remove } kind;
        std::filesystem::path from;  // the item moved or deleted, or the bytes stored
        std::filesystem::path to;    // where a move or a store puts them
    };
    // Logs the move of the items at and below `fromDisplay` to `toDisplay` as one line, then rekeys
    // them; false, with nothing changed, when the log cannot take it.
    bool logMove(const std::string& fromDisplay, const std::string& toDisplay);
    bool appendLine(const nlohmann::json& change);
    static bool takeStep(const DiskStep& step);
    // A change the log holds last but the disk has not taken (a kill came between the two) is taken
    // now, so each item is where its id says, with the bytes its revision says.
    void finishLoggedStep();
    // Forgets the items at and below `pathLower`, with their shared links.
    void dropBelow(const std::string& pathLower);
    // Keeps the content hash of the file at `disk` (`knownHash` when given) with its state.
    static void keepHash(Meta& meta, const std::filesystem::path& disk, const std::string& knownHash);
    // Compares a file's record at `pathLower` with its state `info`: hashed on first sight, and again only
    // once its state changed; bytes that differ from those hashed before were saved over by hand, as
    // another device's client stores an edit, and are a new revision.
    void noticeChangeByHand(Meta& meta, const std::string& pathLower, const std::filesystem::path& disk, const struct stat& info);
    // Records that the item at `pathLower` (or a shared link of item `id`) changed, for the next save.
    void touch(const std::string& pathLower) { m_touched.insert(pathLower); }
    void touchLink(const std::string& id) { m_touchedLinks.insert(id); }
    platform::foundation::Error ioError(const std::string& what) const;
    void load();
    void replay(const std::string& line);
    // Appends what changed to the log, then folds everything into the index once the log is long.
    void save();
    void writeIndex();

    std::filesystem::path m_root;
    std::filesystem::path m_files;
    std::function<platform::foundation::WallTime()> m_now;
    std::map<std::string, Meta> m_meta;          // by path_lower
    std::map<std::string, std::string> m_links;  // item id -> link token
    std::map<std::string, DropboxEntry> m_revisions;  // rev -> the file as stored, its bytes in revisionsFolder()
    std::uint64_t m_counter = 0;
    std::set<std::string> m_touched;
    std::set<std::string> m_touchedLinks;
    IndexLog m_log;
    // While the log is read: the disk's half of the last line's change, when it had one.
    std::optional<DiskStep> m_lastLoggedStep;
};

}  // namespace cloud_emulator
