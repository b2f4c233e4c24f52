#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform::zip {

// Tells whether a relative path of plain components stays inside a root folder once the links
// already on disk are followed. The common answer, no link anywhere below the root, costs one lstat
// per new folder and one per path outside folders that do not exist yet (nothing below those can be
// a link); a path that meets a link is resolved in full. Remembers the folders it found free of
// links or missing, so it is for one pass over an archive.
class LinkFreePaths {
public:
    explicit LinkFreePaths(std::filesystem::path root);

    bool leadsInside(std::string_view relative);

private:
    enum class OnDisk { Link, Missing, Other };
    OnDisk look(const std::string& relative) const;

    std::filesystem::path m_root;
    bool m_rootResolves;
    std::unordered_set<std::string> m_linkFreeFolders;
    std::unordered_set<std::string> m_missingFolders;
};

}  // namespace platform::zip
