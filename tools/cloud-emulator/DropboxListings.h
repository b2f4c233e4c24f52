#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud-emulator/DropboxStore.h"

namespace cloud_emulator {

// What list_folder cursors stand for, as on the service: a listing is a snapshot taken when it
// starts, so that paging through it never skips or repeats an entry whatever changes meanwhile, and
// its last cursor marks that moment, so that continuing from it answers what changed since (new and
// changed entries, and "deleted" ones). Held in memory only while a live cursor needs it: a listing's
// pages go once it was read to its end and a newer listing of the same folder began, or its cursors
// rested for kPagesLifetime (a replayed page cursor then answers reset, as the service may); what its
// last cursor needs to answer the changes (names and versions only) goes once the changes since were
// read to their end, or after kCursorLifetime unused. An unknown cursor, or one from an earlier run,
// answers reset. Not thread-safe: its owner serialises access.
class DropboxListings {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPagesLifetime{120};
    static constexpr std::chrono::seconds kCursorLifetime{3600};

    // One entry of a listing: what its last cursor compares (names and versions), and, in a listing
    // of changes, the entry as the answer carries it (empty once the pages went).
    struct Item {
        std::string pathLower;
        std::string pathDisplay;
        std::string id;
        std::string rev;
        bool isFolder = false;
        bool deleted = false;
        std::string text;
    };
    // An entry of a page as the answer carries it. The texts are the listing's own, not copies: they
    // stay valid until the next call on these listings.
    struct PageEntry {
        std::string_view pathLower;
        std::string_view pathDisplay;
        bool deleted = false;
        std::string_view text;
    };
    struct Page {
        std::vector<PageEntry> changes;
        std::string cursor;
        bool hasMore = false;
    };
    // Where a cursor stands: in which listing, and whether its snapshot has been served to the end.
    struct Position {
        std::string folderPathLower;
        bool recursive = false;
        bool atEnd = false;
    };
    // What is held, for the benchmarks and the tests.
    struct Held {
        std::size_t listings = 0;
        std::size_t pageEntries = 0;
        std::size_t versions = 0;
    };

    // `now` lets the tests move time; it defaults to the steady clock.
    explicit DropboxListings(std::function<Clock::time_point()> now = {});
    // Lifetimes from here on run on `now`, as a service driven by the tests' clock does.
    void setClock(std::function<Clock::time_point()> now);

    // A newer listing of the folder begins: the pages of one a client read to its end go (its last
    // cursor stays). start() and changesSince() do this too; called before the folder is read, the
    // memory they free serves the new listing.
    void begin(const std::string& folderPathLower, bool recursive);
    // A new listing of `entries` (the folder's contents now), and its first page of at most `pageSize`.
    Page start(const std::string& folderPathLower, bool recursive, std::size_t pageSize, std::vector<DropboxEntry> entries);
    std::optional<Position> find(const std::string& cursor);
    // The page after a cursor that is not at its listing's end.
    Page next(const std::string& cursor);
    // After the last page: a new listing of what differs between the snapshot and `entries` (the
    // folder's contents now), and its first page.
    Page changesSince(const std::string& cursor, const std::vector<DropboxEntry>& entries);
    Held held() const;

private:
    struct Listing {
        std::string folderPathLower;
        bool recursive = false;
        std::size_t pageSize = 1;
        std::size_t length = 0;  // entries over all its pages
        // A listing of changes: its pages; empty once dropped.
        std::vector<Item> changes;
        bool pagesKept = true;
        // The folder at the snapshot, without their texts, for the last cursor to compare against;
        // put in order of path_lower only when a comparison needs them.
        std::vector<Item> versions;
        bool versionsInOrder = false;
        std::optional<std::uint64_t> continues;  // the listing whose last cursor began this one
        bool readToEnd = false;
        Clock::time_point lastUse;
        // A first listing: its pages are the entries as taken when it began, each rendered into its
        // text when its page is first asked for; empty for a listing of changes and once dropped.
        std::vector<DropboxEntry> snapshot;
        std::vector<std::string> texts;
    };
    struct Cursor {
        std::uint64_t listing = 0;
        std::size_t offset = 0;
    };

    std::optional<Cursor> parse(const std::string& text) const;
    std::string cursorText(std::uint64_t listing, std::size_t offset) const;
    Page open(Listing listing);
    Page pageOf(std::uint64_t id, std::size_t offset);
    // Keeps only the versions the last cursor compares against.
    void dropPages(Listing& listing);
    void dropWhatNoCursorNeeds();

    std::function<Clock::time_point()> m_now;
    std::string m_run;  // makes cursors of another run unknown
    std::map<std::uint64_t, Listing> m_listings;
    std::uint64_t m_nextId = 1;
};

}  // namespace cloud_emulator
