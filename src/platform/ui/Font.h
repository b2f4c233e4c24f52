#pragma once

#include <string>

namespace platform::ui {

// A font by family name and point size. Headless: widths come from a table of character advances that
// errs on the wide side, since the page draws the text in whatever face the desktop has.
class Font {
public:
    Font() = default;
    Font(std::string name, double size) : m_name(std::move(name)), m_size(size) {}

    static Font named(std::string name, double size) { return Font(std::move(name), size); }
    static Font systemFont(double size) { return Font(kSystemName, size); }
    static Font boldSystemFont(double size) { return Font(kBoldSystemName, size); }

    const std::string& name() const { return m_name; }
    double pointSize() const { return m_size; }
    bool isBold() const;
    Font withSize(double size) const { return Font(m_name, size); }

    // Width of one line of `text`, counting characters, not bytes.
    double widthOfText(const std::string& text) const;
    // Lines `text` takes when wrapped at spaces to `width`, as the page wraps it: white space at either
    // end counts for nothing, a line break starts a new line, other runs of white space count as one
    // space, and a word wider than a line is broken where the line ends.
    int lineCountOfText(const std::string& text, double width) const;
    double lineHeight() const { return m_size * 1.2; }

    bool operator==(const Font&) const = default;

    static constexpr const char* kSystemName = "Helvetica";
    static constexpr const char* kBoldSystemName = "Helvetica-Bold";

private:
    std::string m_name = kSystemName;
    double m_size = 17;
};

}  // namespace platform::ui
