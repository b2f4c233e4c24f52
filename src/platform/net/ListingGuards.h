#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace platform::net {

// Why a listing was stopped before the service said it was whole.
enum class ListingBound { SamePageTwice = 1, Pages, Entries, Time };

// The domain of the Error a client answers a stopped listing with; its code is the ListingBound.
inline constexpr const char* kListingStoppedDomain = "VeltListingStopped";

// The continuation marks (a cursor, a next-page link, a page token) of one folder listing, page by
// page. A service that keeps saying "more" must not hold a listing, or the memory its entries take,
// for ever: a mark seen before, more pages or entries than the largest folder fills, or more time
// than such a folder takes to list, ends it. Owned by the listing it guards; one thread.
class ListingPages {
public:
    // The largest folder a service allows (Drive: 500,000 items) at 1,000 items a page is 500 pages;
    // pages may come back short, so ten times that is still no real folder.
    static constexpr std::size_t kMaxPages = 5000;
    // That largest folder's items: a folder of 100,000 is ordinary and lists with room to spare.
    static constexpr std::size_t kMaxEntries = 500'000;
    // The largest folder lists in a few minutes at a page a second; a service still sending pages
    // after this is feeding a listing that will not end.
    static constexpr foundation::Seconds kMaxDuration{600};

    // The listing starts now, by the main run loop's clock.
    ListingPages();

    // Nothing when the listing, which holds `entries` so far, may go on to the page `mark` names;
    // otherwise the bound it passed.
    std::optional<ListingBound> follow(const std::string& mark, std::size_t entries);

private:
    std::unordered_set<std::string> m_seen;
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
