#include "platform/zip/LinkFreePaths.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/foundation/PathSafety.h"

namespace platform::zip {

LinkFreePaths::LinkFreePaths(std::filesystem::path root)
    : m_root(std::move(root)), m_rootResolves(foundation::isPathInside(m_root, m_root, true))
{
}

LinkFreePaths::OnDisk LinkFreePaths::look(const std::string& relative) const
{
    struct stat info {};
    if (::lstat((m_root / relative).c_str(), &info) != 0) {
        return errno == ENOENT ? OnDisk::Missing : OnDisk::Other;
    }
    return S_ISLNK(info.st_mode) ? OnDisk::Link : OnDisk::Other;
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
        if (m_missingFolders.contains(folder)) {
            return true;
        }
        const OnDisk found = look(folder);
        linkFree = found != OnDisk::Link;
        if (found == OnDisk::Missing) {
            m_missingFolders.insert(std::move(folder));
            return true;
        }
        if (linkFree) {
            m_linkFreeFolders.insert(std::move(folder));
        }
    }
    if (linkFree && look(std::string(relative)) != OnDisk::Link) {
        return true;
    }
    return foundation::isPathInside(m_root, m_root / relative);
}

}  // namespace platform::zip
