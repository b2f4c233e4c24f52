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

// Dividing n < 2^21 by d <= 2^21 is a multiplication by ceil(2^42 / d) and a shift by 42, exactly
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019: exact for every n < 2^N
// once the shift is at least N + log2(d)); the product stays under 2^63. A division costs tens of
// cycles, and a thumbnail needs three per pixel.
constexpr int kReciprocalShift = 42;
constexpr unsigned long long kReciprocalLimit = 1ull << 21;

unsigned long long reciprocalOf(unsigned long long count) {
    if (count == 0 || count > kReciprocalLimit) return 0;
    return ((1ull << kReciprocalShift) - 1) / count + 1;
}

// roundedQuotient(total, count), by the count's reciprocal (0: none) where the dividend allows it.
unsigned long long roundedQuotient(unsigned long long total, unsigned long long count, unsigned long long reciprocal) {
    const unsigned long long dividend = total + count / 2;
    if (reciprocal != 0 && dividend < kReciprocalLimit) return dividend * reciprocal >> kReciprocalShift;
    return roundedQuotient(total, count);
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
    // A result row covers the same number of source rows or one more: a reciprocal of each result
    // pixel's count for both.
    m_shortRows = sourceHeight / height;
    m_reciprocals.assign(static_cast<std::size_t>(width) * 3, 0);
    for (int tx = 0, x0 = 0; tx < width; x0 = m_columnEnds[static_cast<std::size_t>(tx)], ++tx) {
        const auto columns = static_cast<unsigned long long>(m_columnEnds[static_cast<std::size_t>(tx)] - x0);
        m_reciprocals[static_cast<std::size_t>(tx)] = reciprocalOf(columns * static_cast<unsigned long long>(m_shortRows));
        m_reciprocals[static_cast<std::size_t>(width + tx)] = reciprocalOf(columns * static_cast<unsigned long long>(m_shortRows + 1));
        for (std::size_t block = 0; block < 2; ++block) {
            const unsigned long long count = columns * static_cast<unsigned long long>(m_shortRows + static_cast<int>(block));
            // The largest sum of unfolded rows is 255 for each pixel; beyond it the division is checked.
            const bool exact = m_reciprocals[block * static_cast<std::size_t>(width) + static_cast<std::size_t>(tx)] != 0 &&
                               count * 255 + count / 2 < kReciprocalLimit;
            m_reciprocalsExact[block] = m_reciprocalsExact[block] && exact;
        }
    }
    m_columnSums.assign(static_cast<std::size_t>(sourceWidth) * m_channels, 0);
    m_sums.assign(static_cast<std::size_t>(width) * m_channels, 0);
}

void RowShrinker::addRow(const std::uint8_t* row) {
    if (m_out.isEmpty() || m_targetRow >= m_out.height()) return;
    // Distinct memory, said so the compiler adds many bytes at a time without checking first.
    std::uint16_t* __restrict const columnSums = m_columnSums.data();
    const std::uint8_t* __restrict const bytes = row;
    const std::size_t count = m_columnSums.size();
    // The first row after a fold is written over the old sums, which need no clearing then.
    if (m_rowsInColumnSums == 0) {
        for (std::size_t i = 0; i < count; ++i) columnSums[i] = bytes[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) columnSums[i] = static_cast<std::uint16_t>(columnSums[i] + bytes[i]);
    }
    ++m_rowsInColumnSums;
    ++m_sourceRow;
    ++m_rowsSummed;
    const bool targetRowDone = m_sourceRow == sourceEnd(m_targetRow, m_sourceHeight, m_out.height());
    if (!targetRowDone && m_rowsInColumnSums < kMaxRowsInColumnSums) return;
    if (m_channels == 4) {
        if (targetRowDone) finishTargetRow<4>();
        else foldColumnSums<4>();
    } else {
        if (targetRowDone) finishTargetRow<3>();
        else foldColumnSums<3>();
    }
}

template <int kChannels>
void RowShrinker::foldColumnSums() {
    const std::uint16_t* column = m_columnSums.data();
    unsigned long long* sum = m_sums.data();
    int x = 0;
    for (const int end : m_columnEnds) {
        // Summed apart first: added straight into m_sums, every addition would be stored and loaded
        // again, as the compiler cannot tell the sums from the result's bytes.
        unsigned long long part[kChannels] = {};
        for (; x < end; ++x, column += kChannels) {
            for (int c = 0; c < kChannels; ++c) part[c] += column[c];
        }
        for (int c = 0; c < kChannels; ++c) sum[c] += part[c];
        sum += kChannels;
    }
    m_rowsInColumnSums = 0;
}

template <int kChannels>
void RowShrinker::finishTargetRow() {
    // Rows folded before (a result row of more than kMaxRowsInColumnSums source rows) wait in m_sums;
    // a result row of fewer is made from the column sums alone.
    const bool folded = m_rowsSummed > m_rowsInColumnSums;
    const std::size_t block = m_rowsSummed == m_shortRows ? 0 : m_rowsSummed == m_shortRows + 1 ? 1 : 2;
    if (!folded && block < 2 && m_reciprocalsExact[block]) {
        makeTargetRow<kChannels, true>(block, false);
    } else {
        makeTargetRow<kChannels, false>(block, folded);
    }
    m_rowsInColumnSums = 0;
    m_rowsSummed = 0;
    ++m_targetRow;
}

template <int kChannels, bool kReciprocalsExact>
void RowShrinker::makeTargetRow(std::size_t block, bool folded) {
    const std::uint16_t* column = m_columnSums.data();
    unsigned long long* sum = m_sums.data();
    std::uint8_t* q = m_out.pixel(0, m_targetRow);
    const unsigned long long* reciprocal = m_reciprocals.data() + block * m_columnEnds.size();
    int x = 0;
    for (const int end : m_columnEnds) {
        const unsigned long long count = static_cast<unsigned long long>(m_rowsSummed) * (end - x);
        unsigned long long part[kChannels] = {};
        for (; x < end; ++x, column += kChannels) {
            for (int c = 0; c < kChannels; ++c) part[c] += column[c];
        }
        for (int c = 0; c < kChannels; ++c) {
            if constexpr (kReciprocalsExact) {
                // What roundedQuotient does once it knows the reciprocal serves, without asking.
                q[c] = static_cast<std::uint8_t>((part[c] + count / 2) * *reciprocal >> kReciprocalShift);
            } else {
                if (folded) {
                    part[c] += sum[c];
                    sum[c] = 0;
                }
                q[c] = static_cast<std::uint8_t>(roundedQuotient(part[c], count, *reciprocal));
            }
        }
        if constexpr (kChannels == 3) q[3] = 0xFF;
        sum += kChannels;
        q += 4;
        ++reciprocal;
    }
}

}  // namespace platform::media
