#include "cloud-emulator/DropboxListings.h"

#include <algorithm>
#include <charconv>

#include "cloud-emulator/DropboxReplies.h"
#include "platform/net/OAuth2Session.h"

namespace cloud_emulator {

namespace {

// A backstop over the lifetimes: listings kept for their cursors, and the entries they may hold
// together; the least recently used go first. A client pages through one in moments, so this is far
// more than are ever in use at once.
constexpr std::size_t kKeptListings = 256;
constexpr std::size_t kKeptEntries = 1'000'000;
constexpr std::string_view kCursorPrefix = "AAE";

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

DropboxListings::Item itemOf(const DropboxEntry& entry, std::string text) {
    return {entry.pathLower, entry.pathDisplay, entry.id, entry.rev, entry.isFolder, false, std::move(text)};
}

bool byPath(const DropboxListings::Item& a, const DropboxListings::Item& b) { return a.pathLower < b.pathLower; }

}  // namespace

DropboxListings::DropboxListings(std::function<Clock::time_point()> now)
    : m_now(now ? std::move(now) : [] { return Clock::now(); }) {}

void DropboxListings::setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

DropboxListings::Page DropboxListings::start(const std::string& folderPathLower, bool recursive, std::size_t pageSize,
                                             std::vector<DropboxEntry> entries) {
    Listing listing{folderPathLower, recursive, pageSize, entries.size(), {}, true, {}, false, std::nullopt, false, {}, {}, {}};
    listing.texts.resize(entries.size());
    // Each entry is rendered when its page is first asked for, from what the snapshot took, so that the
    // first page of a large tree leaves without the rest being written. A file whose text would read its
    // bytes (no hash kept for it) is rendered now: read later, they could be another version's.
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const DropboxEntry& entry = entries[at];
        if (!entry.isFolder && entry.contentHash.empty()) listing.texts[at] = dropbox_replies::metadataText(entry);
    }
    listing.snapshot = std::move(entries);
    // The snapshot is the pages: the versions are taken from it once they go.
    return open(std::move(listing));
}

std::optional<DropboxListings::Position> DropboxListings::find(const std::string& text) {
    dropWhatNoCursorNeeds();
    const auto cursor = parse(text);
    if (!cursor) return std::nullopt;
    const Listing& listing = m_listings.at(cursor->listing);
    return Position{listing.folderPathLower, listing.recursive, cursor->offset >= listing.length};
}

DropboxListings::Page DropboxListings::next(const std::string& text) {
    const Cursor cursor = parse(text).value();
    return pageOf(cursor.listing, cursor.offset);
}

DropboxListings::Page DropboxListings::changesSince(const std::string& text, const std::vector<DropboxEntry>& entries) {
    const std::uint64_t beforeId = parse(text).value().listing;
    Listing& before = m_listings.at(beforeId);
    before.lastUse = m_now();
    dropPages(before);
    if (!before.versionsInOrder) {
        std::sort(before.versions.begin(), before.versions.end(), byPath);
        before.versionsInOrder = true;
    }
    const std::vector<Item>& was = before.versions;
    Listing after{before.folderPathLower, before.recursive, before.pageSize, 0, {}, true, {}, true, beforeId, false, {}, {}, {}};
    after.versions.reserve(entries.size());
    for (const DropboxEntry& e : entries) after.versions.push_back(itemOf(e, {}));
    std::sort(after.versions.begin(), after.versions.end(), byPath);
    const auto lookUp = [](const std::vector<Item>& versions, const std::string& pathLower) -> const Item* {
        const auto it = std::lower_bound(versions.begin(), versions.end(), pathLower,
                                         [](const Item& v, const std::string& path) { return v.pathLower < path; });
        return it != versions.end() && it->pathLower == pathLower ? &*it : nullptr;
    };
    for (const Item& old : was) {
        if (lookUp(after.versions, old.pathLower)) continue;
        Item gone{old.pathLower, old.pathDisplay, {}, {}, false, true, {}};
        gone.text = dropbox_replies::deletedText(lastComponent(old.pathDisplay), old.pathLower, old.pathDisplay);
        after.changes.push_back(std::move(gone));
    }
    // Only what changed is rendered: the rest of the folder is never sent again.
    for (const DropboxEntry& entry : entries) {
        const Item* known = lookUp(was, entry.pathLower);
        const bool same = known && known->id == entry.id && known->rev == entry.rev && known->pathDisplay == entry.pathDisplay &&
                          known->isFolder == entry.isFolder;
        if (!same) after.changes.push_back(itemOf(entry, dropbox_replies::metadataText(entry)));
    }
    after.length = after.changes.size();
    return open(std::move(after));
}

DropboxListings::Held DropboxListings::held() const {
    Held held;
    held.listings = m_listings.size();
    for (const auto& [id, listing] : m_listings) {
        held.pageEntries += listing.changes.size() + listing.snapshot.size();
        held.versions += listing.versions.size();
    }
    return held;
}

void DropboxListings::begin(const std::string& folderPathLower, bool recursive) {
    // The client that read an older listing of the folder to its end has moved on.
    for (auto& [id, older] : m_listings) {
        if (older.readToEnd && older.folderPathLower == folderPathLower && older.recursive == recursive) dropPages(older);
    }
}

DropboxListings::Page DropboxListings::open(Listing listing) {
    if (m_run.empty()) m_run = platform::net::OAuth2Session::randomVerifier(12);
    begin(listing.folderPathLower, listing.recursive);
    const std::uint64_t id = m_nextId++;
    listing.lastUse = m_now();
    m_listings.emplace(id, std::move(listing));
    dropWhatNoCursorNeeds();
    return pageOf(id, 0);
}

DropboxListings::Page DropboxListings::pageOf(std::uint64_t id, std::size_t offset) {
    Listing& listing = m_listings.at(id);
    listing.lastUse = m_now();
    const std::size_t kept = listing.snapshot.size() + listing.changes.size();
    const std::size_t begin = std::min(offset, kept);
    const std::size_t end = std::min(kept, begin + listing.pageSize);
    const bool firstListing = !listing.snapshot.empty();
    Page page;
    page.changes.reserve(end - begin);
    for (std::size_t at = begin; at < end; ++at) {
        if (firstListing) {
            const DropboxEntry& entry = listing.snapshot[at];
            std::string& text = listing.texts[at];
            if (text.empty()) text = dropbox_replies::metadataText(entry);
            page.changes.push_back({entry.pathLower, entry.pathDisplay, false, text});
        } else {
            const Item& item = listing.changes[at];
            page.changes.push_back({item.pathLower, item.pathDisplay, item.deleted, item.text});
        }
    }
    page.cursor = cursorText(id, end);
    page.hasMore = end < listing.length;
    if (!page.hasMore && !listing.readToEnd) {
        listing.readToEnd = true;
        // Its changes are read: the cursor they were asked from has no further use.
        if (listing.continues) m_listings.erase(*listing.continues);
    }
    return page;
}

void DropboxListings::dropPages(Listing& listing) {
    if (!listing.pagesKept) return;
    // A first listing's pages are its snapshot; a listing of changes keeps its versions apart.
    if (!listing.continues) {
        listing.versions.reserve(listing.snapshot.size());
        for (DropboxEntry& entry : listing.snapshot) {
            listing.versions.push_back({std::move(entry.pathLower), std::move(entry.pathDisplay), std::move(entry.id),
                                        std::move(entry.rev), entry.isFolder, false, {}});
        }
        listing.versionsInOrder = false;
    }
    std::vector<Item>().swap(listing.changes);
    std::vector<DropboxEntry>().swap(listing.snapshot);
    std::vector<std::string>().swap(listing.texts);
    listing.pagesKept = false;
}

void DropboxListings::dropWhatNoCursorNeeds() {
    const Clock::time_point now = m_now();
    std::erase_if(m_listings, [now](const auto& kept) { return now - kept.second.lastUse > kCursorLifetime; });
    for (auto& [id, listing] : m_listings) {
        if (now - listing.lastUse > kPagesLifetime) dropPages(listing);
    }
    const auto held = [this] {
        const Held counts = this->held();
        return counts.pageEntries + counts.versions;
    };
    while (m_listings.size() > 1 && (m_listings.size() > kKeptListings || held() > kKeptEntries)) {
        const auto oldest = std::min_element(m_listings.begin(), m_listings.end(),
                                             [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        m_listings.erase(oldest);
    }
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
    const Listing& found = m_listings.at(*listing);
    if (*offset > found.length) return std::nullopt;
    // A page cursor whose pages have gone answers reset; the last cursor still answers the changes.
    if (*offset < found.length && !found.pagesKept) return std::nullopt;
    return Cursor{*listing, static_cast<std::size_t>(*offset)};
}

}  // namespace cloud_emulator
