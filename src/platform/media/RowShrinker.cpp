#include "platform/media/RowShrinker.h"

#include <algorithm>
#include <cmath>

namespace platform::media {

namespace {

// The first source row or column past target index `index`, of `target` covering `source`.
int sourceEnd(int index, int source, int target) { return static_cast<int>(static_cast<long long>(index + 1) * source / target); }

}  // namespace

RowShrinker::RowShrinker(int sourceWidth, int sourceHeight, int maxWidth, int maxHeight)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight),
      m_fits(sourceWidth <= maxWidth && sourceHeight <= maxHeight) {
    if (m_fits || sourceWidth <= 0 || sourceHeight <= 0 || maxWidth <= 0 || maxHeight <= 0) return;
    const double scale = std::min(static_cast<double>(maxWidth) / sourceWidth, static_cast<double>(maxHeight) / sourceHeight);
    const int width = std::clamp(static_cast<int>(std::lround(sourceWidth * scale)), 1, maxWidth);
    const int height = std::clamp(static_cast<int>(std::lround(sourceHeight * scale)), 1, maxHeight);
    m_out = Bitmap(width, height);
    m_columnEnds.resize(static_cast<std::size_t>(width));
    // Shrinking, so each result column and row covers at least one source column and row.
    for (int tx = 0; tx < width; ++tx) m_columnEnds[static_cast<std::size_t>(tx)] = sourceEnd(tx, sourceWidth, width);
    m_sums.assign(static_cast<std::size_t>(width) * 4, 0);
}

void RowShrinker::addRow(const std::uint8_t* rgba) {
    if (m_out.isEmpty() || m_targetRow >= m_out.height()) return;
    int x = 0;
    for (int tx = 0; tx < m_out.width(); ++tx) {
        unsigned long long* sum = &m_sums[static_cast<std::size_t>(tx) * 4];
        for (const int end = m_columnEnds[static_cast<std::size_t>(tx)]; x < end; ++x) {
            const std::uint8_t* p = rgba + static_cast<std::size_t>(x) * 4;
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
    }
    ++m_sourceRow;
    ++m_rowsSummed;
    if (m_sourceRow == sourceEnd(m_targetRow, m_sourceHeight, m_out.height())) finishTargetRow();
}

void RowShrinker::finishTargetRow() {
    int x0 = 0;
    for (int tx = 0; tx < m_out.width(); ++tx) {
        const int x1 = m_columnEnds[static_cast<std::size_t>(tx)];
        const unsigned long long count = static_cast<unsigned long long>(m_rowsSummed) * (x1 - x0);
        unsigned long long* sum = &m_sums[static_cast<std::size_t>(tx) * 4];
        std::uint8_t* q = m_out.pixel(tx, m_targetRow);
        for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        x0 = x1;
    }
    std::fill(m_sums.begin(), m_sums.end(), 0ULL);
    m_rowsSummed = 0;
    ++m_targetRow;
}

}  // namespace platform::media
