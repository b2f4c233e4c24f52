#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace platform::net {

// Why a listing was stopped before the service said it was whole. A tree's bounds are its own, as its
// limits differ from a folder's; they come last, so that the others keep their codes.
enum class ListingBound { SamePageTwice = 1, Pages, Entries, Time, FolderInTree, TreeEntries, TreePages, TreeTime };

// The domain of the Error a client answers a stopped listing with; its code is the ListingBound.
inline constexpr const char* kListingStoppedDomain = "VeltListingStopped";

// What one listing may hold and take before it is taken for one that will not end.
struct ListingLimits {
    // Entries of any one folder. The largest folder a service allows (Drive: 500,000 items); a folder
    // of 100,000 is ordinary and lists with room to spare.
    std::size_t folderEntries = 500'000;
    // Entries the listing keeps in memory at once, all its folders together: a folder's listing holds
    // no more than the folder; a tree's what the program can keep of it beside what it builds from it,
    // however its folders divide it.
    std::size_t heldEntries = 500'000;
    // Pages followed: the largest folder at 1,000 items a page is 500 pages; pages may come back short,
    // so ten times that is still no real folder. A tree's pages scale with what it may hold.
    std::size_t pages = 5000;
    // The largest folder lists in a few minutes at a page a second; a service still sending pages
    // after this is feeding a listing that will not end. A tree's time scales with what it may hold.
    foundation::Seconds duration{600};
};

// What a listing lists: one folder's children, or every item at any depth below a folder.
enum class ListingOf { Folder, Tree };

// The limits a listing of `what` is held to: a tree may have any one of its folders as large as the
// largest folder, and four of those in all; its pages and time scale alike.
ListingLimits limitsOf(ListingOf what);

// The continuation marks (a cursor, a next-page link, a page token) of one listing, page by page. A
// service that keeps saying "more" must not hold a listing, or the memory its entries take, for ever:
// a mark seen before, or more pages, entries or time than `limits` allow, ends it. Owned by the
// listing it guards; one thread.
class ListingPages {
public:
    // The listing starts now, by the main run loop's clock. A tree's entries are each counted in
    // their folder too, by `inFolder`.
    explicit ListingPages(ListingOf what = ListingOf::Folder) : ListingPages(what, limitsOf(what)) {}
    ListingPages(ListingOf what, ListingLimits limits);

    // Nothing when the listing, which holds `entries` so far, may go on to the page `mark` names;
    // otherwise the bound it passed.
    std::optional<ListingBound> follow(const std::string& mark, std::size_t entries);
    // For a tree: nothing when one more entry may be listed in `folder` (named as the service names
    // it, one spelling for all its entries); FolderInTree once that folder passes its bound.
    std::optional<ListingBound> inFolder(std::string_view folder);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    ListingOf m_what;
    ListingLimits m_limits;
    std::unordered_set<std::string> m_seen;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> m_perFolder;
    foundation::MonoTime m_started;
};

// "The Dropbox listing of "/Docs" did not end: …" for `storage` ("Dropbox", "SkyDrive", "Google
// Drive") and `folder` (a name, or empty when the caller knows only an identity).
std::string stoppedListingMessage(std::string_view storage, std::string_view folder, ListingBound bound);
foundation::Error stoppedListing(std::string_view storage, std::string_view folder, ListingBound bound);
// The bound a stopped listing's Error names, or nothing for any other Error.
std::optional<ListingBound> stoppedListingBound(const foundation::Error& error);

// Why a listed entry's name cannot be a row, or nothing when it can: a row needs a name, and no name
// holds a NUL. A name that would leave its folder on the device ("..", "a/b") is still a row: it is
// refused, with the person told, where something would be written under it.
std::optional<std::string> unusableListedName(std::string_view name);

}  // namespace platform::net
