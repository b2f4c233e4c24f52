#pragma once

#include <compare>
#include <tuple>
#include <utility>

// The sync's trees and status are maps sharing one key order. Read side by side in that order, each
// map needs one cursor moving forward, and a key's entries cost a step or two instead of a search down
// every map (thousands of keys, each a dozen comparisons of paths that share long prefixes).

// A map read at keys given in increasing order: each look-up moves the cursor forward to the key.
template <typename Map>
class InKeyOrder {
public:
    explicit InKeyOrder(Map& map) : m_next(map.begin()), m_end(map.end()) {}

    // The value at `key`, or null when the map has none; `key` is never smaller than the one asked before
    // (asking the same key again is fine).
    auto* at(const typename Map::key_type& key) {
        while (m_next != m_end) {
            const auto order = m_next->first <=> key;
            if (order > 0) break;
            if (order == 0) return &m_next->second;
            ++m_next;
        }
        return decltype(&m_next->second){nullptr};
    }
    // The smallest key not passed yet, or null when the map has no more.
    const typename Map::key_type* nextKey() const { return m_next == m_end ? nullptr : &m_next->first; }
    void skip() { ++m_next; }

private:
    decltype(std::declval<Map&>().begin()) m_next, m_end;
};

// Calls visit(key, entry...) for every key of any of the maps once, in increasing order, where each
// entry points to that map's value at the key or is null. The maps must not change during the walk.
template <typename Visit, typename... Maps>
void forEachKeyOf(Visit&& visit, Maps&... maps) {
    std::tuple<InKeyOrder<Maps>...> cursors{InKeyOrder<Maps>(maps)...};
    for (;;) {
        const auto* key = decltype(std::get<0>(cursors).nextKey()){nullptr};
        std::apply(
            [&](auto&... cursor) {
                (..., [&] {
                    const auto* next = cursor.nextKey();
                    if (next && (!key || *next < *key)) key = next;
                }());
            },
            cursors);
        if (!key) return;
        // The key lives in a map node the cursors pass below, so it is read before they move.
        std::apply(
            [&](auto&... cursor) {
                const auto entries = std::tuple{cursor.at(*key)...};
                std::apply([&](auto*... entry) { visit(*key, entry...); }, entries);
                std::apply([&](auto*... entry) { (..., (entry ? cursor.skip() : void())); }, entries);
            },
            cursors);
    }
}
