#include "platform/net/ListingGuards.h"

namespace platform::net {

std::optional<std::string> ListingPages::follow(const std::string& mark) {
    if (!m_seen.insert(mark).second) return "the service named the same next page twice";
    if (m_seen.size() >= kMaxPages)
        return "the service named more than " + std::to_string(kMaxPages) + " pages, more than any folder holds";
    return std::nullopt;
}

std::optional<std::string> unusableListedName(std::string_view name) {
    if (name.empty()) return "an entry without a name";
    if (name.find('\0') != std::string_view::npos) return "an entry whose name holds a NUL";
    return std::nullopt;
}

}  // namespace platform::net
