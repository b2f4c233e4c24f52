#include "platform/zip/LinkFreePaths.h"

#include <sys/stat.h>

#include "platform/foundation/PathSafety.h"

namespace platform::zip {

LinkFreePaths::LinkFreePaths(std::filesystem::path root)
    : m_root(std::move(root)), m_rootResolves(foundation::isPathInside(m_root, m_root, true))
{
}

bool LinkFreePaths::notALink(const std::string& relative)
{
    struct stat info {};
    return ::lstat((m_root / relative).c_str(), &info) != 0 || !S_ISLNK(info.st_mode);
}

bool LinkFreePaths::leadsInside(std::string_view relative)
{
    if (!m_rootResolves) {
        return false;
    }
    // Below a root that resolves, a path of plain components can only leave it through a link.
    bool linkFree = true;
    for (std::size_t slash = relative.find('/'); linkFree && slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
        std::string folder(relative.substr(0, slash));
        if (m_linkFreeFolders.contains(folder)) {
            continue;
        }
        linkFree = notALink(folder);
        if (linkFree) {
            m_linkFreeFolders.insert(std::move(folder));
        }
    }
    if (linkFree && notALink(std::string(relative))) {
        return true;
    }
    return foundation::isPathInside(m_root, m_root / relative);
}

}  // namespace platform::zip
