#pragma once

#include <string>

namespace platform::ui {

// A font by family name and point size. Headless, so widths are estimates from the size.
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
    double lineHeight() const { return m_size * 1.2; }

    bool operator==(const Font&) const = default;

    static constexpr const char* kSystemName = "Helvetica";
    static constexpr const char* kBoldSystemName = "Helvetica-Bold";

private:
    std::string m_name = kSystemName;
    double m_size = 17;
};

}  // namespace platform::ui
