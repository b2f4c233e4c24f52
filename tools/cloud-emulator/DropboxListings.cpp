#include "cloud-emulator/DropboxListings.h"

#include <charconv>

#include "platform/net/OAuth2Session.h"

namespace cloud_emulator {

namespace {

// Listings kept for their cursors, and the entries they may hold together; the oldest go first. A
// client pages through one in moments, so this is far more than are ever in use at once, while a
// long run listing large folders again and again stays within bounded memory.
constexpr std::size_t kKeptListings = 256;
constexpr std::size_t kKeptEntries = 1'000'000;
constexpr std::string_view kCursorPrefix = "AAE";

std::map<std::string, DropboxEntry> stateOf(const std::vector<DropboxEntry>& entries) {
    std::map<std::string, DropboxEntry> state;
    for (const DropboxEntry& entry : entries) state[entry.pathLower] = entry;
    return state;
}

bool sameVersion(const DropboxEntry& a, const DropboxEntry& b) {
    return a.id == b.id && a.rev == b.rev && a.pathDisplay == b.pathDisplay && a.isFolder == b.isFolder;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

DropboxListings::Page DropboxListings::start(const std::string& folderPathLower, bool recursive, std::size_t pageSize,
                                             const std::vector<DropboxEntry>& entries) {
    Listing listing{folderPathLower, recursive, pageSize, {}, stateOf(entries)};
    for (const DropboxEntry& entry : entries) listing.changes.push_back({entry, false});
    return open(std::move(listing));
}

std::optional<DropboxListings::Position> DropboxListings::find(const std::string& text) const {
    const auto cursor = parse(text);
    if (!cursor) return std::nullopt;
    const Listing& listing = m_listings.at(cursor->listing);
    return Position{listing.folderPathLower, listing.recursive, cursor->offset >= listing.changes.size()};
}

DropboxListings::Page DropboxListings::next(const std::string& text) {
    const Cursor cursor = parse(text).value();
    return pageOf(cursor.listing, cursor.offset);
}

DropboxListings::Page DropboxListings::changesSince(const std::string& text, const std::vector<DropboxEntry>& entries) {
    const Listing& before = m_listings.at(parse(text).value().listing);
    Listing after{before.folderPathLower, before.recursive, before.pageSize, {}, stateOf(entries)};
    for (const auto& [pathLower, entry] : before.state)
        if (!after.state.contains(pathLower)) after.changes.push_back({entry, true});
    for (const DropboxEntry& entry : entries) {
        const auto known = before.state.find(entry.pathLower);
        if (known == before.state.end() || !sameVersion(known->second, entry)) after.changes.push_back({entry, false});
    }
    return open(std::move(after));
}

DropboxListings::Page DropboxListings::open(Listing listing) {
    if (m_run.empty()) m_run = platform::net::OAuth2Session::randomVerifier(12);
    const std::uint64_t id = m_nextId++;
    m_listings.emplace(id, std::move(listing));
    const auto held = [this] {
        std::size_t entries = 0;
        for (const auto& [kept, listing] : m_listings) entries += listing.changes.size() + listing.state.size();
        return entries;
    };
    while (m_listings.size() > 1 && (m_listings.size() > kKeptListings || held() > kKeptEntries))
        m_listings.erase(m_listings.begin());
    return pageOf(id, 0);
}

DropboxListings::Page DropboxListings::pageOf(std::uint64_t id, std::size_t offset) const {
    const Listing& listing = m_listings.at(id);
    const std::size_t begin = std::min(offset, listing.changes.size());
    const std::size_t end = std::min(listing.changes.size(), begin + listing.pageSize);
    Page page;
    page.changes.assign(listing.changes.begin() + static_cast<std::ptrdiff_t>(begin),
                        listing.changes.begin() + static_cast<std::ptrdiff_t>(end));
    page.cursor = cursorText(id, end);
    page.hasMore = end < listing.changes.size();
    return page;
}

std::string DropboxListings::cursorText(std::uint64_t listing, std::size_t offset) const {
    return std::string(kCursorPrefix) + m_run + "-" + std::to_string(listing) + "-" + std::to_string(offset);
}

std::optional<DropboxListings::Cursor> DropboxListings::parse(const std::string& text) const {
    const std::string head = std::string(kCursorPrefix) + m_run + "-";
    if (m_run.empty() || !text.starts_with(head)) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(head.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto listing = number(rest.substr(0, dash));
    const auto offset = number(rest.substr(dash + 1));
    if (!listing || !offset || !m_listings.contains(*listing)) return std::nullopt;
    if (*offset > m_listings.at(*listing).changes.size()) return std::nullopt;
    return Cursor{*listing, static_cast<std::size_t>(*offset)};
}

}  // namespace cloud_emulator
