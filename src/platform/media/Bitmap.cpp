/*
 * Allocates zeroed RGBA pixels and shrinks pictures by feeding their rows, top to bottom, to a
 * RowShrinker.
 */
#include "platform/media/Bitmap.h"

#include <algorithm>

#include "platform/media/RowShrinker.h"

namespace platform::media {

// Negative sides become 0. The size is computed as size_t, since 30000 x 30000 x 4 would overflow
// an int.
Bitmap::Bitmap(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_rgba(static_cast<std::size_t>(m_width) * m_height * 4, 0) {}

Bitmap Bitmap::scaledToFit(int maxWidth, int maxHeight) const {
    // An empty picture or a limit of zero or less gives an empty bitmap.
    if (isEmpty() || maxWidth <= 0 || maxHeight <= 0) return {};
    RowShrinker shrinker(m_width, m_height, maxWidth, maxHeight);
    if (shrinker.sourceFits()) return *this;
    for (int y = 0; y < m_height; ++y) shrinker.addRow(pixel(0, y));
    return shrinker.take();
}

}  // namespace platform::media
