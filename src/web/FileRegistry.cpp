/*
 * Hands out ids for files below one root and turns an id back into a path. Both directions pass
 * through contained, which judges the path with its links resolved. The mutex guards the two maps
 * and the counter and is not held during that check.
 */
#include "web/FileRegistry.h"

#include <algorithm>

namespace velt::web {

namespace fs = std::filesystem;

FileRegistry::FileRegistry(fs::path root) {
    std::error_code ec;
    m_root = fs::weakly_canonical(root, ec);
    if (ec) m_root = root.lexically_normal();
}

std::optional<fs::path> FileRegistry::contained(const fs::path& file) const {
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
    // Compares whole path components, not characters, so a root of /home/app does not take in
    // /home/app2/x. A path equal to the root itself is refused as well.
    auto [rootEnd, fileIt] = std::mismatch(m_root.begin(), m_root.end(), real.begin(), real.end());
    if (rootEnd != m_root.end() || fileIt == real.end()) return std::nullopt;
    return real;
}

std::optional<std::string> FileRegistry::registerFile(const fs::path& file) {
    auto real = contained(file);
    if (!real) return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (auto known = m_byPath.find(*real); known != m_byPath.end()) return known->second;
    std::string id = "f" + std::to_string(m_next++);
    m_byId[id] = *real;
    m_byPath[*real] = id;
    return id;
}

std::optional<fs::path> FileRegistry::lookup(const std::string& id) const {
    fs::path path;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_byId.find(id);
        if (found == m_byId.end()) return std::nullopt;
        path = found->second;
    }
    return contained(path);
}

}  // namespace velt::web
