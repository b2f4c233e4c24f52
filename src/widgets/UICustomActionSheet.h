#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

class UICustomActionSheetButton;

// An action sheet whose buttons each carry their own title, font, colours and image. The platform
// sheet lays out plain buttons without titles; once shown, every button is painted over with a
// gradient, a title label and the image, and recoloured while a finger is on it. When the buttons do
// not fit the screen, all but the destructive and cancel buttons become rows of a table, dressed from
// the same attributes. Kept alive by the window while shown, like any action sheet.
class UICustomActionSheet : public platform::ui::ActionSheet,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate {
public:
    // The value of one attribute: "text" (text), "font", "color", "highlightedColor", "textColor",
    // "highlightedTextColor" (colours) and "image".
    using AttributeValue = std::variant<std::string, platform::ui::Font, platform::ui::Color, platform::ui::Image>;
    static constexpr double kTableRowHeight = 54;

    static constexpr const char* kIndexErrorDomain = "Index out of range";
    static constexpr int kImageViewTag = 10;

    UICustomActionSheet(std::string title, std::weak_ptr<platform::ui::ActionSheetDelegate> delegate,
                        std::optional<std::string> cancelButtonTitle,
                        std::optional<std::string> destructiveButtonTitle,
                        std::vector<std::string> otherButtonTitles = {});

    int addButtonWithTitle(std::string title) override;

    // Each attribute of a button; none means the default look. An index outside the buttons is
    // refused with an Error of domain "Index out of range", and nothing is stored.
    platform::foundation::Status setFontForButtonAtIndex(std::optional<platform::ui::Font> font, int index);
    platform::foundation::Status setColorForButtonAtIndex(std::optional<platform::ui::Color> color, int index);
    platform::foundation::Status setPressedColorForButtonAtIndex(std::optional<platform::ui::Color> color, int index);
    platform::foundation::Status setTextColorForButtonAtIndex(std::optional<platform::ui::Color> color, int index);
    platform::foundation::Status setPressedTextColorForButtonAtIndex(std::optional<platform::ui::Color> color, int index);
    platform::foundation::Status setImageForButtonAtIndex(std::optional<platform::ui::Image> image, int index);

    // Any attribute by its key; none removes it. An index outside the buttons, an unknown key or a value
    // of the wrong kind is refused with an Error, and nothing is stored.
    platform::foundation::Result<std::optional<AttributeValue>> valueOfAttributeForButtonAtIndex(const std::string& key,
                                                                                                 int index) const;
    platform::foundation::Status setValueOfAttributeForButtonAtIndex(std::optional<AttributeValue> value,
                                                                     const std::string& key, int index);

    platform::foundation::Result<std::optional<platform::ui::Font>> fontForButtonAtIndex(int index) const;
    platform::foundation::Result<std::optional<platform::ui::Color>> colorForButtonAtIndex(int index) const;
    platform::foundation::Result<std::optional<platform::ui::Color>> pressedColorForButtonAtIndex(int index) const;
    platform::foundation::Result<std::optional<platform::ui::Color>> textColorForButtonAtIndex(int index) const;
    platform::foundation::Result<std::optional<platform::ui::Color>> pressedTextColorForButtonAtIndex(int index) const;
    platform::foundation::Result<std::optional<platform::ui::Image>> imageForButtonAtIndex(int index) const;

    void showInView(const std::shared_ptr<platform::ui::View>& view) override;
    void showFromBarButtonItem(const std::shared_ptr<platform::ui::BarButtonItem>& item, bool animated) override;
    void showFromTabBar(const std::shared_ptr<platform::ui::TabBar>& tabBar) override;
    void showFromToolbar(const std::shared_ptr<platform::ui::Toolbar>& toolbar) override;
    void showFromRect(const platform::ui::Rect& rect, const std::shared_ptr<platform::ui::View>& view,
                      bool animated) override;

    // Painting; the show operations call initializeButtons, touches call the two handlers.
    void initializeButtons();
    void initializeButtonAtIndex(int index);
    void highlightButton(platform::ui::Button& button);
    void leaveButton(platform::ui::Button& button);

    // Table mode: the rows are the buttons other than the destructive and cancel ones, in index order.
    bool isTableMode() const { return m_table != nullptr; }
    const std::shared_ptr<platform::ui::TableView>& buttonTable() const { return m_table; }
    int buttonIndexForRow(int row) const;
    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                               platform::ui::IndexPath path) override;
    void tableViewWillDisplayCell(platform::ui::TableView& tableView, platform::ui::TableViewCell& cell,
                                  platform::ui::IndexPath path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kTableRowHeight;
    }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath path) override;

    // The four stop colours of a button's gradient; none for no colour.
    static std::vector<platform::ui::Color> gradientColorsArrayForColor(std::optional<platform::ui::Color> color);
    static std::shared_ptr<platform::ui::GradientLayer> buttonLayerWithFrame(const platform::ui::Rect& frame,
                                                                            std::optional<platform::ui::Color> color);

protected:
    std::shared_ptr<platform::ui::Button> makeButtonView(int index, const std::string& title) override;
    void layoutSheet() override;

private:
    struct ButtonAttributes {
        std::string text;
        std::optional<platform::ui::Font> font;
        std::optional<platform::ui::Color> color;
        std::optional<platform::ui::Color> highlightedColor;
        std::optional<platform::ui::Color> textColor;
        std::optional<platform::ui::Color> highlightedTextColor;
        std::optional<platform::ui::Image> image;
    };

    platform::foundation::Error indexError(int index) const;
    static platform::foundation::Error unknownAttributeError(const std::string& key);
    template <typename Attributes, typename Visit>
    static bool visitAttribute(Attributes& attributes, const std::string& key, Visit&& visit);
    template <typename T>
    platform::foundation::Status setAttribute(int index, std::optional<T> ButtonAttributes::*field, std::optional<T> value);
    template <typename T>
    platform::foundation::Result<std::optional<T>> attribute(int index, std::optional<T> ButtonAttributes::*field) const;

    std::shared_ptr<platform::ui::Label> textLabelForButtonAtIndex(const platform::ui::Button& button, int index) const;
    // Places the image and the label on a button, or on a table row when `onCell` (whose label keeps
    // its frame and is pushed right with blanks instead).
    void initializeImageForButton(platform::ui::View& button, platform::ui::Label& label,
                                  const platform::ui::Rect& frame, int index, bool onCell = false) const;
    int indexOfButtonView(const platform::ui::Button& button) const;
    int tableRowCount() const;

    std::vector<ButtonAttributes> m_buttonAttributes;
    std::shared_ptr<platform::ui::TableView> m_table;
};
