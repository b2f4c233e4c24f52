/*
 * Maps Live scopes to Graph scopes and decides whether an existing grant is enough. Both sides of
 * that comparison go through graphScopesFor, so Live scopes that differ in name but map to the
 * same Graph scope count as equal.
 */
#include "platform/clouds/live/LiveScopes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::clouds::live {

namespace {

// The ".All" scopes reach folders other people share with the person as well as their own drive.
constexpr std::string_view kFilesRead = "Files.Read.All";
constexpr std::string_view kFilesReadWrite = "Files.ReadWrite.All";
constexpr std::string_view kOfflineAccess = "offline_access";

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kScopeTable = {{
    {"wl.signin", kOfflineAccess},
    {"wl.offline_access", kOfflineAccess},
    {"wl.skydrive", kFilesRead},
    {"wl.skydrive_update", kFilesReadWrite},
}};

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> splitLiveScopes(std::string_view text) {
    std::vector<std::string> scopes;
    constexpr std::string_view kSeparators = " \t\r\n";
    std::size_t start = text.find_first_not_of(kSeparators);
    while (start != std::string_view::npos) {
        const std::size_t end = text.find_first_of(kSeparators, start);
        // For the last scope `end` is npos, and substr cuts the oversized length down to the rest
        // of the text.
        scopes.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of(kSeparators, end);
    }
    return scopes;
}

std::vector<std::string> graphScopesFor(const std::vector<std::string>& liveScopes) {
    std::vector<std::string> mapped;
    // Two Live scopes can share a Graph scope: wl.signin with wl.offline_access adds
    // offline_access once.
    for (const auto& [live, graph] : kScopeTable)
        if (contains(liveScopes, live) && !contains(mapped, graph)) mapped.emplace_back(graph);
    std::vector<std::string> ordered;
    // Write access already includes reading, so Files.Read.All is dropped when both were mapped.
    if (contains(mapped, kFilesReadWrite)) ordered.emplace_back(kFilesReadWrite);
    else if (contains(mapped, kFilesRead)) ordered.emplace_back(kFilesRead);
    if (contains(mapped, kOfflineAccess)) ordered.emplace_back(kOfflineAccess);
    return ordered;
}

bool liveScopesCover(const std::vector<std::string>& granted, const std::vector<std::string>& requested) {
    const std::vector<std::string> have = graphScopesFor(granted);
    for (const std::string& scope : graphScopesFor(requested)) {
        // A grant of wl.skydrive_update yields only Files.ReadWrite.All, yet must satisfy a
        // request for wl.skydrive. The reverse does not hold. A request that maps to nothing, such
        // as wl.basic alone, is covered by any grant.
        const bool impliedByWrite = scope == kFilesRead && contains(have, kFilesReadWrite);
        if (!contains(have, scope) && !impliedByWrite) return false;
    }
    return true;
}

}  // namespace platform::clouds::live
