#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud-emulator/DropboxStore.h"

namespace cloud_emulator {

// What list_folder cursors stand for, as on the service: a listing is a snapshot taken when it
// starts, so that paging through it never skips or repeats an entry whatever changes meanwhile, and
// its last cursor marks that moment, so that continuing from it answers what changed since (new and
// changed entries, and "deleted" ones). Held in memory, like the service's own cursors after a
// while: an unknown cursor, or one from an earlier run, answers reset. Not thread-safe: its owner
// serialises access.
class DropboxListings {
public:
    struct Change {
        DropboxEntry entry;
        bool deleted = false;
    };
    struct Page {
        std::vector<Change> changes;
        std::string cursor;
        bool hasMore = false;
    };
    // Where a cursor stands: in which listing, and whether its snapshot has been served to the end.
    struct Position {
        std::string folderPathLower;
        bool recursive = false;
        bool atEnd = false;
    };

    // A new listing of `entries` (the folder's contents now), and its first page of at most `pageSize`.
    Page start(const std::string& folderPathLower, bool recursive, std::size_t pageSize,
               const std::vector<DropboxEntry>& entries);
    std::optional<Position> find(const std::string& cursor) const;
    // The page after a cursor that is not at its listing's end.
    Page next(const std::string& cursor);
    // After the last page: a new listing of what differs between the snapshot and `entries` (the
    // folder's contents now), and its first page.
    Page changesSince(const std::string& cursor, const std::vector<DropboxEntry>& entries);

private:
    struct Listing {
        std::string folderPathLower;
        bool recursive = false;
        std::size_t pageSize = 1;
        std::vector<Change> changes;
        std::map<std::string, DropboxEntry> state;  // by path_lower
    };
    struct Cursor {
        std::uint64_t listing = 0;
        std::size_t offset = 0;
    };

    std::optional<Cursor> parse(const std::string& text) const;
    std::string cursorText(std::uint64_t listing, std::size_t offset) const;
    Page open(Listing listing);
    Page pageOf(std::uint64_t id, std::size_t offset) const;

    std::string m_run;  // makes cursors of another run unknown
    std::map<std::uint64_t, Listing> m_listings;
    std::uint64_t m_nextId = 1;
};

}  // namespace cloud_emulator
