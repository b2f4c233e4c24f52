#include "platform/media/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace platform::media {

Bitmap::Bitmap(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_rgba(static_cast<std::size_t>(m_width) * m_height * 4, 0) {}

Bitmap Bitmap::scaledToFit(int maxWidth, int maxHeight) const {
    if (isEmpty() || maxWidth <= 0 || maxHeight <= 0) return {};
    if (m_width <= maxWidth && m_height <= maxHeight) return *this;

    const double scale = std::min(static_cast<double>(maxWidth) / m_width, static_cast<double>(maxHeight) / m_height);
    const int width = std::clamp(static_cast<int>(std::lround(m_width * scale)), 1, maxWidth);
    const int height = std::clamp(static_cast<int>(std::lround(m_height * scale)), 1, maxHeight);
    Bitmap out(width, height);

    for (int ty = 0; ty < height; ++ty) {
        const int y0 = static_cast<int>(static_cast<long long>(ty) * m_height / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(ty + 1) * m_height / height));
        for (int tx = 0; tx < width; ++tx) {
            const int x0 = static_cast<int>(static_cast<long long>(tx) * m_width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(tx + 1) * m_width / width));
            unsigned long long sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const std::uint8_t* p = pixel(x, y);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            }
            const unsigned long long count = static_cast<unsigned long long>(y1 - y0) * (x1 - x0);
            std::uint8_t* q = out.pixel(tx, ty);
            for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return out;
}

}  // namespace platform::media
