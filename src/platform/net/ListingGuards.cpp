/*
 * Ends listings whose service keeps announcing further pages, and turns the bound that was passed
 * into an Error and back. A ListingPages lives as long as one listing: follow is asked before each
 * further page, and for a tree inFolder is asked for each entry. Both answer with a ListingBound,
 * which stoppedListing puts into the Error's code and words for a person, and stoppedListingBound
 * reads back.
 */
#include "platform/net/ListingGuards.h"

#include "platform/foundation/RunLoop.h"

namespace platform::net {

namespace {

// A tree holds this many of the largest folder.
constexpr std::size_t kTreeOfFolders = 4;

constexpr ListingLimits kFolderLimits{};
// The texts in reason() spell out 500,000, 2,000,000, 10 and 40 minutes as literals, so changing a
// limit must break the build until they are changed too.
static_assert(kFolderLimits.folderEntries == 500'000 && kFolderLimits.duration == foundation::Seconds(600) &&
                  kTreeOfFolders == 4,
              "the reasons below name the bounds");

foundation::MonoTime now() { return foundation::RunLoop::main().clock().monotonicNow(); }

std::string reason(ListingBound bound) {
    switch (bound) {
        case ListingBound::SamePageTwice: return "the service named the same next page twice";
        case ListingBound::Pages:
            return "the service named more than " + std::to_string(kFolderLimits.pages) +
                   " pages, more than any folder holds";
        case ListingBound::Entries: return "it passed 500,000 items, more than any folder holds";
        case ListingBound::Time: return "the service was still sending it after 10 minutes";
        case ListingBound::FolderInTree: return "a folder in it passed 500,000 items, more than any folder holds";
        case ListingBound::TreeEntries: return "it passed 2,000,000 items, more than this program keeps in memory at once";
        case ListingBound::TreePages:
            return "the service named more than " + std::to_string(kFolderLimits.pages * kTreeOfFolders) +
                   " pages, more than 2,000,000 items fill";
        case ListingBound::TreeTime: return "the service was still sending it after 40 minutes";
    }
    return "it was stopped";
}

}  // namespace

// A tree gets 4 x 500,000 = 2,000,000 held entries, 4 x 5000 = 20,000 pages and 4 x 600 s = 40
// minutes. folderEntries is not scaled, as each folder within a tree keeps its own bound.
ListingLimits limitsOf(ListingOf what) {
    if (what == ListingOf::Folder) return kFolderLimits;
    ListingLimits tree = kFolderLimits;
    tree.heldEntries *= kTreeOfFolders;
    tree.pages *= kTreeOfFolders;
    tree.duration *= static_cast<double>(kTreeOfFolders);
    return tree;
}

ListingPages::ListingPages(ListingOf what, ListingLimits limits) : m_what(what), m_limits(limits), m_started(now()) {}

std::optional<ListingBound> ListingPages::follow(const std::string& mark, std::size_t entries) {
    // Checked first, so a service going round in a circle is reported as that even when another
    // bound is passed too.
    if (!m_seen.insert(mark).second) return ListingBound::SamePageTwice;
    const bool tree = m_what == ListingOf::Tree;
    // The first page comes without a mark, so 4,999 marks make 5000 pages and the 5000th mark is
    // refused.
    if (m_seen.size() >= m_limits.pages) return tree ? ListingBound::TreePages : ListingBound::Pages;
    // Equality already stops, because a further page is still to come; a folder of exactly 500,000
    // entries passes if its last page names no next one.
    if (entries >= m_limits.heldEntries) return tree ? ListingBound::TreeEntries : ListingBound::Entries;
    if (now() - m_started >= m_limits.duration) return tree ? ListingBound::TreeTime : ListingBound::Time;
    return std::nullopt;
}

std::optional<ListingBound> ListingPages::inFolder(std::string_view folder) {
    auto counted = m_perFolder.find(folder);
    if (counted == m_perFolder.end()) counted = m_perFolder.emplace(std::string(folder), 0).first;
    // Counts the entry before comparing: the 500,000th still passes and the 500,001st is refused.
    if (++counted->second > m_limits.folderEntries) return ListingBound::FolderInTree;
    return std::nullopt;
}

std::string stoppedListingMessage(std::string_view storage, std::string_view folder, ListingBound bound) {
    const std::string named = folder.empty() ? std::string("the folder") : "\"" + std::string(folder) + "\"";
    return "The " + std::string(storage) + " listing of " + named + " did not end: " + reason(bound) + ".";
}

foundation::Error stoppedListing(std::string_view storage, std::string_view folder, ListingBound bound) {
    return foundation::Error{kListingStoppedDomain, static_cast<int>(bound), stoppedListingMessage(storage, folder, bound)};
}

std::optional<ListingBound> stoppedListingBound(const foundation::Error& error) {
    if (error.domain != kListingStoppedDomain) return std::nullopt;
    // Relies on SamePageTwice and TreeTime being the first and last values; a bound added after
    // TreeTime would not be recognised here.
    if (error.code < static_cast<int>(ListingBound::SamePageTwice) || error.code > static_cast<int>(ListingBound::TreeTime))
        return std::nullopt;
    return static_cast<ListingBound>(error.code);
}

std::optional<std::string> unusableListedName(std::string_view name) {
    if (name.empty()) return "an entry without a name";
    if (name.find('\0') != std::string_view::npos) return "an entry whose name holds a NUL";
    return std::nullopt;
}

}  // namespace platform::net
