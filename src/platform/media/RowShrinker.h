#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/Bitmap.h"

namespace platform::media {

// Shrinks a picture handed over one RGBA row at a time, top to bottom, to the largest size that fits
// in maxWidth x maxHeight with the same proportions; each pixel of the result is the rounded average
// of the source pixels it covers. Only the sums of the result row being made are held besides the
// result, so a decoder can shrink as it goes without the whole picture in memory. Owns both.
class RowShrinker {
public:
    RowShrinker(int sourceWidth, int sourceHeight, int maxWidth, int maxHeight);

    // Whether the source already fits, so the result is the source itself; the caller keeps it then
    // and hands over no rows.
    bool sourceFits() const { return m_fits; }
    // The next source row: sourceWidth pixels of 4 bytes.
    void addRow(const std::uint8_t* rgba);
    // The result once every source row has been added.
    Bitmap take() { return std::move(m_out); }

private:
    void finishTargetRow();

    int m_sourceWidth;
    int m_sourceHeight;
    bool m_fits;
    Bitmap m_out;
    // For each result column, the first source column past it.
    std::vector<int> m_columnEnds;
    std::vector<unsigned long long> m_sums;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    int m_rowsSummed = 0;
};

}  // namespace platform::media
