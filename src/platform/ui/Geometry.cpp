/*
 * Writes points, sizes and rectangles as brace text and reads the rectangle form back. The writers
 * nest: a rectangle is written as a point and a size, and each number goes through formatNumber.
 * The reader is one RectText cursor that only moves forward, so rectFromString has to ask for the
 * parts in the order they stand in the text. The first part that does not fit ends the reading
 * with no result.
 */
#include "platform/ui/Geometry.h"

#include <cmath>
#include <cstdio>

namespace platform::ui {

std::string formatNumber(double value) {
    char buffer[64];
    // Integral values below 1e15 print in full: 1000000 gives "1000000", where %g would give
    // "1e+06". Other values keep six significant digits, so 0.1234567 prints as "0.123457".
    if (std::floor(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%g", value);
    }
    return buffer;
}

std::string stringFromPoint(Point p) { return "{" + formatNumber(p.x) + ", " + formatNumber(p.y) + "}"; }

std::string stringFromSize(Size s) { return "{" + formatNumber(s.width) + ", " + formatNumber(s.height) + "}"; }

std::string stringFromRect(const Rect& r) {
    return "{" + stringFromPoint(r.origin()) + ", " + stringFromSize(r.size()) + "}";
}

namespace {

// Reads "{{x, y}, {w, h}}" with blanks anywhere between the parts. A number is the longest run of the
// characters a number can hold, then read as far as it is one.
class RectText {
public:
    explicit RectText(std::string_view text) : m_text(text) {}

    bool expect(char c) {
        skipBlanks();
        if (m_at == m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }

    std::optional<double> number() {
        skipBlanks();
        const std::size_t start = m_at;
        while (m_at < m_text.size() && isNumberCharacter(m_text[m_at])) ++m_at;
        if (m_at == start) return std::nullopt;
        try {
            // std::stod throws on a run that does not start with a number, such as "-", and on one
            // out of range, such as "1e999"; both count as no number.
            return std::stod(std::string(m_text.substr(start, m_at - start)));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    bool atEnd() {
        skipBlanks();
        return m_at == m_text.size();
    }

private:
    static bool isNumberCharacter(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }
    static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skipBlanks() {
        while (m_at < m_text.size() && isBlank(m_text[m_at])) ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

std::optional<Rect> rectFromString(std::string_view text) {
    RectText in(text);
    if (!in.expect('{') || !in.expect('{')) return std::nullopt;
    const auto x = in.number();
    if (!x || !in.expect(',')) return std::nullopt;
    const auto y = in.number();
    if (!y || !in.expect('}') || !in.expect(',') || !in.expect('{')) return std::nullopt;
    const auto width = in.number();
    if (!width || !in.expect(',')) return std::nullopt;
    const auto height = in.number();
    // Only blanks may follow the last brace, so "{{0, 0}, {1, 1}} x" gives no rectangle.
    if (!height || !in.expect('}') || !in.expect('}') || !in.atEnd()) return std::nullopt;
    return Rect{*x, *y, *width, *height};
}

}  // namespace platform::ui
