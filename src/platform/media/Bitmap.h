#pragma once

#include <cstdint>
#include <vector>

namespace platform::media {

// A decoded picture: rows of 8-bit RGBA pixels, top row first, no padding between rows.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
    std::vector<std::uint8_t>& rgba() { return m_rgba; }
    std::uint8_t* pixel(int x, int y) { return m_rgba.data() + (static_cast<std::size_t>(y) * m_width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return m_rgba.data() + (static_cast<std::size_t>(y) * m_width + x) * 4;
    }

    // The largest copy that fits in maxWidth x maxHeight with the same proportions, each target pixel
    // the average of the source pixels it covers. A picture that already fits is returned as it is.
    Bitmap scaledToFit(int maxWidth, int maxHeight) const;

    bool operator==(const Bitmap&) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_rgba;
};

}  // namespace platform::media
