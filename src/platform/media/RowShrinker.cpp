#include "platform/media/RowShrinker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform::media {

namespace {

// The first source row or column past target index `index`, of `target` covering `source`.
int sourceEnd(int index, int source, int target) { return static_cast<int>(static_cast<long long>(index + 1) * source / target); }

// total / count rounded to nearest; a thumbnail's sums fit in 32 bits, whose division is several
// times faster than the 64-bit one.
unsigned long long roundedQuotient(unsigned long long total, unsigned long long count) {
    const unsigned long long dividend = total + count / 2;
    if (dividend <= UINT32_MAX && count <= UINT32_MAX) return static_cast<std::uint32_t>(dividend) / static_cast<std::uint32_t>(count);
    return dividend / count;
}

}  // namespace

RowShrinker::RowShrinker(int sourceWidth, int sourceHeight, int maxWidth, int maxHeight, Pixels pixels)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight),
      m_fits(sourceWidth <= maxWidth && sourceHeight <= maxHeight), m_channels(pixels == Pixels::Rgba ? 4 : 3) {
    if (m_fits || sourceWidth <= 0 || sourceHeight <= 0 || maxWidth <= 0 || maxHeight <= 0) return;
    const double scale = std::min(static_cast<double>(maxWidth) / sourceWidth, static_cast<double>(maxHeight) / sourceHeight);
    const int width = std::clamp(static_cast<int>(std::lround(sourceWidth * scale)), 1, maxWidth);
    const int height = std::clamp(static_cast<int>(std::lround(sourceHeight * scale)), 1, maxHeight);
    m_out = Bitmap(width, height);
    m_columnEnds.resize(static_cast<std::size_t>(width));
    // Shrinking, so each result column and row covers at least one source column and row.
    for (int tx = 0; tx < width; ++tx) m_columnEnds[static_cast<std::size_t>(tx)] = sourceEnd(tx, sourceWidth, width);
    m_columnSums.assign(static_cast<std::size_t>(sourceWidth) * m_channels, 0);
    m_sums.assign(static_cast<std::size_t>(width) * m_channels, 0);
}

void RowShrinker::addRow(const std::uint8_t* row) {
    if (m_out.isEmpty() || m_targetRow >= m_out.height()) return;
    std::uint16_t* const columnSums = m_columnSums.data();
    const std::size_t bytes = m_columnSums.size();
    for (std::size_t i = 0; i < bytes; ++i) columnSums[i] = static_cast<std::uint16_t>(columnSums[i] + row[i]);
    ++m_sourceRow;
    ++m_rowsSummed;
    const bool targetRowDone = m_sourceRow == sourceEnd(m_targetRow, m_sourceHeight, m_out.height());
    if (targetRowDone || ++m_rowsInColumnSums == kMaxRowsInColumnSums) {
        if (m_channels == 4) {
            foldColumnSums<4>();
        } else {
            foldColumnSums<3>();
        }
    }
    if (targetRowDone) finishTargetRow();
}

template <int kChannels>
void RowShrinker::foldColumnSums() {
    std::uint16_t* column = m_columnSums.data();
    unsigned long long* sum = m_sums.data();
    int x = 0;
    for (const int end : m_columnEnds) {
        for (; x < end; ++x, column += kChannels) {
            for (int c = 0; c < kChannels; ++c) {
                sum[c] += column[c];
                column[c] = 0;
            }
        }
        sum += kChannels;
    }
    m_rowsInColumnSums = 0;
}

void RowShrinker::finishTargetRow() {
    int x0 = 0;
    unsigned long long* sum = m_sums.data();
    for (int tx = 0; tx < m_out.width(); ++tx) {
        const int x1 = m_columnEnds[static_cast<std::size_t>(tx)];
        const unsigned long long count = static_cast<unsigned long long>(m_rowsSummed) * (x1 - x0);
        std::uint8_t* q = m_out.pixel(tx, m_targetRow);
        for (int c = 0; c < m_channels; ++c) {
            q[c] = static_cast<std::uint8_t>(roundedQuotient(sum[c], count));
            sum[c] = 0;
        }
        if (m_channels == 3) q[3] = 0xFF;
        sum += m_channels;
        x0 = x1;
    }
    m_rowsSummed = 0;
    ++m_targetRow;
}

}  // namespace platform::media
