#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform::zip {

// Tells whether a relative path of plain components stays inside a root folder once the links
// already on disk are followed. The common answer, no link anywhere below the root, costs one lstat
// per new folder and one per path; a path that meets a link is resolved in full. Remembers the
// folders it found free of links, so it is for one pass over an archive.
class LinkFreePaths {
public:
    explicit LinkFreePaths(std::filesystem::path root);

    bool leadsInside(std::string_view relative);

private:
    // False when `relative` is a link on disk; true when it is anything else or nothing.
    bool notALink(const std::string& relative);

    std::filesystem::path m_root;
    bool m_rootResolves;
    std::unordered_set<std::string> m_linkFreeFolders;
};

}  // namespace platform::zip
