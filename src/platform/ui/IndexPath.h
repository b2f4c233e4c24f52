/*
 * Locates a row within a section; comparison goes by section first, then row.
 */
#pragma once

#include <compare>

namespace platform::ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return {section, row}; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace platform::ui
