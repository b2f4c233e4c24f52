#include <gtest/gtest.h>

#include "platform/ui/Font.h"
#include "platform/foundation/Json.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {
struct Measured {
    const char* text;
    Font font;
    // Widths in the two faces the page's "Helvetica" comes out as on a desktop without it: a
    // Helvetica-metric face and the common wide sans-serif fallback, from their advance tables.
    double metricFace;
    double fallbackFace;
};
}  // namespace

TEST(FontTest, MeasuredTextsFitInEitherFaceThePageMayDrawThemIn) {
    const std::vector<Measured> cases = {
        {"Move", Font::boldSystemFont(20), 51.12, 60.24},
        {"Enter New Folder Name", Font::boldSystemFont(17), 190.83, 227.12},
        {"Cancel", Font::systemFont(15), 46.69, 50.82},
        {"Wi-Fi sync: 100%", Font::systemFont(13), 101.13, 111.91},
        {"illi", Font::systemFont(17), 15.11, 18.89},
    };
    for (const auto& c : cases) {
        const double width = c.font.widthOfText(c.text);
        const double widest = std::max(c.metricFace, c.fallbackFace);
        EXPECT_GE(width, widest) << c.text << " would be cut short";
        EXPECT_LE(width, widest * 1.15 + 2) << c.text << " is given far more room than it takes";
    }
    EXPECT_EQ(Font::systemFont(17).widthOfText(""), 0);
    EXPECT_GE(Font::systemFont(17).widthOfText("日本語"), 3 * 17) << "each full-width character takes an em";
}

TEST(FontTest, LineCountWrapsAndBreaksLinesAsThePageDoes) {
    const Font font = Font::systemFont(15);
    const double twoWords = font.widthOfText("aaaa aaaa");
    const double fiveLetters = font.widthOfText("aaaaa");
    struct Case {
        const char* text;
        double width;
        int lines;
    };
    const std::vector<Case> cases = {
        {"", twoWords, 0},
        {" \n\t ", twoWords, 0},
        {"aaaa aaaa", twoWords, 1},
        {"aaaa aaaa aaaa", twoWords, 2},
        {"aaaa aaaa aaaa aaaa aaaa", twoWords, 3},
        // A line break starts a line, an empty one between two breaks included; at either end it is
        // dropped with the white space around it.
        {"aaaa\naaaa", twoWords, 2},
        {"aaaa\n\n  aaaa", twoWords, 3},
        {"\n aaaa aaaa \n", twoWords, 1},
        {"aaaa aaaa aaaa\naaaa", twoWords, 3},
        // A word wider than a line is broken where the line ends; what follows goes on after it.
        {"aaaaaaaaaaaaaaaaaaaa", fiveLetters, 4},
        {"aaaaaaaaaaaa aa", fiveLetters, 3},
        {"aaaaaaaaaaaa aaaaa", fiveLetters, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font.lineCountOfText(c.text, c.width), c.lines) << '"' << c.text << '"';
}

TEST(TextFieldTest, SecureFieldDescribesStarsPerCharacterAndSaysSo) {
    auto field = std::make_shared<TextField>();
    field->setText("pé1");
    nlohmann::json plain;
    field->describe(plain);
    EXPECT_EQ(plain["text"], "pé1");
    EXPECT_FALSE(plain.contains("secure"));

    field->setSecureTextEntry(true);
    nlohmann::json secure;
    field->describe(secure);
    EXPECT_EQ(secure["text"], "***");
    EXPECT_EQ(secure["secure"], true);
    EXPECT_EQ(field->text(), "pé1") << "only the description hides the text";
}

}  // namespace platform::ui
