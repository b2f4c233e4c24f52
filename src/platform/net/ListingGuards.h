#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform::net {

// The continuation marks (a cursor, a next-page link, a page token) of one folder listing, page by
// page. A service that keeps saying "more" must not hold a listing for ever: a mark seen before, or
// more pages than the largest folder fills, ends it. Owned by the listing it guards; one thread.
class ListingPages {
public:
    // The largest folder a service allows (Drive: 500,000 items) at 1,000 items a page is 500 pages;
    // pages may come back short, so ten times that is still no real folder.
    static constexpr std::size_t kMaxPages = 5000;

    // Nothing when the listing may go on to the page `mark` names; otherwise why it must end, in
    // words a person may read.
    std::optional<std::string> follow(const std::string& mark);

private:
    std::unordered_set<std::string> m_seen;
};

// Why a listed entry's name cannot be a row, or nothing when it can: a row needs a name, and no name
// holds a NUL. A name that would leave its folder on the device ("..", "a/b") is still a row: it is
// refused, with the person told, where something would be written under it.
std::optional<std::string> unusableListedName(std::string_view name);

}  // namespace platform::net
