#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/Bitmap.h"

namespace platform::media {

// Shrinks a picture handed over one row at a time, top to bottom, to the largest size that fits in
// maxWidth x maxHeight with the same proportions; each pixel of the result is the rounded average of
// the source pixels it covers. Only two rows of sums are held besides the result, so a decoder can
// shrink as it goes without the whole picture in memory. Owns them.
class RowShrinker {
public:
    // How the source rows hold their pixels: RGBA, or RGB of a picture with no transparency (a JPEG
    // decoder writes a quarter fewer bytes and the alpha needs no sums: the average of opaque pixels
    // is opaque).
    enum class Pixels { Rgba, OpaqueRgb };

    RowShrinker(int sourceWidth, int sourceHeight, int maxWidth, int maxHeight, Pixels pixels = Pixels::Rgba);

    // Whether the source already fits, so the result is the source itself; the caller keeps it then
    // and hands over no rows.
    bool sourceFits() const { return m_fits; }
    // The next source row: sourceWidth pixels of 4 bytes (RGBA) or 3 (OpaqueRgb).
    void addRow(const std::uint8_t* row);
    // The result once every source row has been added.
    Bitmap take() { return std::move(m_out); }

private:
    // A source row is first added into each source column's 16-bit sum, one addition per byte, which
    // the compiler does many at a time; the result row is made from the column sums once its source
    // rows are all in, and they are folded into the result row's sums only before they could
    // overflow (257 x 255 = 65535).
    static constexpr int kMaxRowsInColumnSums = 257;

    template <int kChannels>
    void foldColumnSums();
    template <int kChannels>
    void finishTargetRow();
    // The result row from the column sums (and, when `folded`, m_sums) of `block`'s row count;
    // kReciprocalsExact when every average of that block is known to be its reciprocal's product.
    template <int kChannels, bool kReciprocalsExact>
    void makeTargetRow(std::size_t block, bool folded);

    int m_sourceWidth;
    int m_sourceHeight;
    bool m_fits;
    int m_channels;
    Bitmap m_out;
    // For each result column, the first source column past it.
    std::vector<int> m_columnEnds;
    // The fewer of the two numbers of source rows a result row covers.
    int m_shortRows = 0;
    // For each result column, the reciprocal of its pixels' count (columns x rows) for a row of
    // m_shortRows source rows, then the same for one of m_shortRows + 1, then none (0: divided the
    // slow way).
    std::vector<unsigned long long> m_reciprocals;
    // For each of the two row counts, whether every average of a row made from the column sums alone
    // is exactly its sum's product with the reciprocal, unchecked.
    bool m_reciprocalsExact[2] = {true, true};
    // m_channels sums for each source column, over the rows added since the last fold.
    std::vector<std::uint16_t> m_columnSums;
    int m_rowsInColumnSums = 0;
    // m_channels sums for each column of the result row being made, of the rows folded so far.
    std::vector<unsigned long long> m_sums;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    int m_rowsSummed = 0;
};

}  // namespace platform::media
