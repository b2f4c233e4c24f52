#include "platform/net/ListingGuards.h"

#include "platform/foundation/RunLoop.h"

namespace platform::net {

namespace {

static_assert(ListingPages::kMaxEntries == 500'000 && ListingPages::kMaxDuration == foundation::Seconds(600),
              "the reasons below name the bounds");

foundation::MonoTime now() { return foundation::RunLoop::main().clock().monotonicNow(); }

std::string reason(ListingBound bound) {
    switch (bound) {
        case ListingBound::SamePageTwice: return "the service named the same next page twice";
        case ListingBound::Pages:
            return "the service named more than " + std::to_string(ListingPages::kMaxPages) +
                   " pages, more than any folder holds";
        case ListingBound::Entries: return "it passed 500,000 items, more than any folder holds";
        case ListingBound::Time: return "the service was still sending it after 10 minutes";
    }
    return "it was stopped";
}

}  // namespace

ListingPages::ListingPages() : m_started(now()) {}

std::optional<ListingBound> ListingPages::follow(const std::string& mark, std::size_t entries) {
    if (!m_seen.insert(mark).second) return ListingBound::SamePageTwice;
    if (m_seen.size() >= kMaxPages) return ListingBound::Pages;
    if (entries >= kMaxEntries) return ListingBound::Entries;
    if (now() - m_started >= kMaxDuration) return ListingBound::Time;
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
    if (error.code < static_cast<int>(ListingBound::SamePageTwice) || error.code > static_cast<int>(ListingBound::Time))
        return std::nullopt;
    return static_cast<ListingBound>(error.code);
}

std::optional<std::string> unusableListedName(std::string_view name) {
    if (name.empty()) return "an entry without a name";
    if (name.find('\0') != std::string_view::npos) return "an entry whose name holds a NUL";
    return std::nullopt;
}

}  // namespace platform::net
