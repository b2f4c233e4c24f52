#include "platform/ui/Font.h"

namespace platform::ui {

bool Font::isBold() const { return m_name.find("Bold") != std::string::npos; }

double Font::widthOfText(const std::string& text) const {
    // Average advance of a proportional sans-serif face; bold faces run a little wider.
    const double perCharacter = m_size * (isBold() ? 0.58 : 0.52);
    std::size_t characters = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++characters;
    }
    return perCharacter * static_cast<double>(characters);
}

}  // namespace platform::ui
