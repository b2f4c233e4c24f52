/*
 * Keeps a map of pictures and a list of their keys in step, the list's order choosing what is
 * evicted.
 */
#include "photos/ThumbnailCache.h"

namespace photos {

std::optional<platform::ui::Image> ThumbnailCache::find(const std::string& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return std::nullopt;
    // Moves the list node itself, so the iterator kept in the entry stays valid.
    m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    return it->second.image;
}

std::set<std::string> ThumbnailCache::keys() const {
    std::set<std::string> held;
    for (const auto& entry : m_entries) held.insert(held.end(), entry.first);
    return held;
}

void ThumbnailCache::insert(const std::string& key, platform::ui::Image image) {
    // At zero the loop below would call back() on an empty list.
    if (m_capacity == 0) return;
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        it->second.image = std::move(image);
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
        return;
    }
    while (m_entries.size() >= m_capacity) {
        // Erased before the pop, as the key passed is a reference into the node pop_back()
        // destroys.
        m_entries.erase(m_uses.back());
        m_uses.pop_back();
    }
    m_uses.push_front(key);
    m_entries.emplace(key, Entry{std::move(image), m_uses.begin()});
}

}  // namespace photos
