#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/Image.h"

namespace photos {

// The tile pictures of one grid, at most `capacity` of them: the least recently drawn go first, so an
// album of any size holds a bounded number of thumbnails however far the person scrolls. Main thread.
class ThumbnailCache {
public:
    static constexpr std::size_t kDefaultCapacity = 240;

    explicit ThumbnailCache(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    std::optional<platform::ui::Image> find(const std::string& key);
    void insert(const std::string& key, platform::ui::Image image);
    // The keys of the pictures held, for a thread that may not touch the cache.
    std::set<std::string> keys() const;
    std::size_t size() const { return m_entries.size(); }
    std::size_t capacity() const { return m_capacity; }

private:
    struct Entry {
        platform::ui::Image image;
        std::list<std::string>::iterator use;
    };

    std::size_t m_capacity;
    // Most recently used first.
    std::list<std::string> m_uses;
    std::map<std::string, Entry> m_entries;
};

}  // namespace photos
