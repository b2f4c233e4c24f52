#include "platform/ui/Font.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

// Advances of the printable ASCII characters (space to tilde), in thousandths of an em: the wider of the
// two faces the page's "Helvetica" resolves to on a desktop without that font (a Helvetica-metric face,
// else the usual wide sans-serif fallback), so that a text the program measured never needs more room in
// the page than it was given.
constexpr std::array<short, 95> kRegularAdvances{
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361,  318, 337, 637, 637, 637,
    637, 637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 557, 1016, 685, 687, 723, 771, 667,
    611, 778, 752, 295, 500, 667, 558, 863, 749, 788, 667, 788, 723, 667,  611, 732, 685, 989, 686,
    667, 686, 391, 337, 391, 838, 557, 500, 613, 635, 550, 635, 616, 353,  635, 634, 278, 278, 580,
    278, 975, 634, 612, 635, 635, 412, 521, 393, 634, 592, 818, 592, 592,  525, 637, 337, 637, 838};
constexpr std::array<short, 95> kBoldAdvances{
    349, 457,  521, 838, 696, 1002, 873, 307, 458, 458, 523, 838, 380, 416,  380, 366, 696, 696,  696,
    696, 696,  696, 696, 696, 696,  696, 400, 400, 838, 838, 838, 611, 1000, 774, 763, 734, 831,  684,
    684, 821,  837, 373, 557, 775,  638, 996, 837, 851, 733, 851, 771, 721,  683, 813, 774, 1104, 771,
    725, 726,  458, 366, 458, 838,  557, 500, 675, 716, 593, 716, 679, 436,  716, 712, 343, 343,  666,
    343, 1042, 712, 688, 716, 716,  494, 596, 479, 712, 652, 924, 646, 652,  583, 712, 366, 712,  838};
// Letters outside ASCII (accented, Greek, Cyrillic, and the full-width East Asian ones) fit in an em.
constexpr short kOtherAdvance = 1000;
// A page without subpixel text positioning rounds every advance to a whole pixel.
constexpr double kRoundingPerCharacter = 0.5;

// A character's bytes: at least one, with the continuation bytes after it.
std::size_t firstCharacterLength(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return length;
}

// The bytes of `word` that fit on one line of `width`, whole characters only, and at least one.
std::size_t fittingPrefix(const Font& font, std::string_view word, double width) {
    std::size_t fits = firstCharacterLength(word);
    while (fits < word.size()) {
        const std::size_t next = fits + firstCharacterLength(word.substr(fits));
        if (font.widthOfText(std::string(word.substr(0, next))) > width) break;
        fits = next;
    }
    return fits;
}

// Lines of one paragraph (no line break in it) wrapped at spaces, a word wider than a line broken
// where the line ends, as the page breaks it.
int paragraphLineCount(const Font& font, std::string_view paragraph, double width) {
    std::vector<std::string> words;
    std::string word;
    for (char c : paragraph) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return 0;
    int lines = 1;
    std::string line;
    for (const auto& next : words) {
        std::string candidate = line.empty() ? next : line + " " + next;
        if (!line.empty() && font.widthOfText(candidate) > width) {
            ++lines;
            candidate = next;
        }
        while (font.widthOfText(candidate) > width) {
            const std::size_t fits = fittingPrefix(font, candidate, width);
            if (fits >= candidate.size()) break;
            ++lines;
            candidate.erase(0, fits);
        }
        line = std::move(candidate);
    }
    return lines;
}

}  // namespace

bool Font::isBold() const {
    return m_name.find("Bold") != std::string::npos;
}

double Font::widthOfText(const std::string& text) const {
    const auto& advances = isBold() ? kBoldAdvances : kRegularAdvances;
    double ems = 0;
    std::size_t characters = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte of a character already counted
        ++characters;
        const bool printable = c >= 0x20 && c < 0x20 + advances.size();
        ems += (printable ? advances[c - 0x20] : kOtherAdvance) / 1000.0;
    }
    if (characters == 0) return 0;
    return std::ceil(ems * m_size + kRoundingPerCharacter * static_cast<double>(characters));
}

int Font::lineCountOfText(const std::string& text, double width) const {
    // The page drops white space at both ends of the text, then starts a new line at each line break.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 0;
    const auto last = text.find_last_not_of(" \t\r\n");
    int lines = 0;
    for (std::size_t start = first; start <= last;) {
        const std::size_t end = std::min(text.find('\n', start), last + 1);
        lines += std::max(1, paragraphLineCount(*this, std::string_view(text).substr(start, end - start), width));
        start = end + 1;
    }
    return lines;
}

}  // namespace platform::ui
