/*
 * Keeps a record of look attributes beside each button of a platform action sheet and paints the
 * buttons from those records. Setters only store values; the show operations let the platform
 * sheet appear first and then call initializeButtons, which builds a gradient layer, an optional
 * image and a label on each button. Touch handlers registered during painting swap the gradient's
 * colours and the label's highlight, reading the same records again. Everything is tied together
 * by the button index, so m_buttonAttributes must stay in step with the platform's own list of
 * buttons.
 */
#include "widgets/UICustomActionSheet.h"

#include <algorithm>
#include <cmath>

#include "widgets/UICustomActionSheetButton.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"

using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using namespace platform::ui;

namespace {
constexpr double kDefaultFontSize = 20;
constexpr double kImageGap = 10;
constexpr double kGroupShift = 3;
}  // namespace

// The base is given no button titles, so the buttons come in through addButtonWithTitle, which
// also creates their attribute records. They are added in the order destructive, others, cancel,
// and the returned index marks the special ones.
UICustomActionSheet::UICustomActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                                         std::optional<std::string> cancelButtonTitle,
                                         std::optional<std::string> destructiveButtonTitle,
                                         std::vector<std::string> otherButtonTitles)
    : ActionSheet(std::move(title), std::move(delegate), std::nullopt, std::nullopt) {
    if (destructiveButtonTitle) setDestructiveButtonIndex(addButtonWithTitle(std::move(*destructiveButtonTitle)));
    for (auto& other : otherButtonTitles) addButtonWithTitle(std::move(other));
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(std::move(*cancelButtonTitle)));
}

// The record goes in at the index the base answered, which keeps both lists parallel. The title is
// passed to the base as a copy first, since the record then takes it over by move.
int UICustomActionSheet::addButtonWithTitle(std::string title) {
    const int index = ActionSheet::addButtonWithTitle(title);
    m_buttonAttributes.insert(m_buttonAttributes.begin() + index, ButtonAttributes{std::move(title)});
    return index;
}

// highlightButton and leaveButton cast the button back to this type to reach its gradient layer; a
// button of another type would be left as it is while pressed.
std::shared_ptr<Button> UICustomActionSheet::makeButtonView(int, const std::string&) {
    // The platform's own title stays empty: the painted label is the only text on the button.
    return std::make_shared<UICustomActionSheetButton>(Rect{0, 0, 252, 40});
}

// Code 1 stands for a bad index, 2 for an unknown key and 3 for a value of the wrong kind. With
// three buttons the range reads [0...2].
Error UICustomActionSheet::indexError(int index) const {
    return Error{kIndexErrorDomain, 1,
                 "Button index " + std::to_string(index) + " is out of range [0..." +
                     std::to_string(numberOfButtons() - 1) + "]"};
}

// The member pointer picks the field, so the typed setters share one bounds check, and a refused
// index returns before anything is stored. A button already on screen keeps its look until
// initializeButtonAtIndex runs for it again.
template <typename T>
Status UICustomActionSheet::setAttribute(int index, std::optional<T> ButtonAttributes::*field, std::optional<T> value) {
    if (index < 0 || index >= static_cast<int>(m_buttonAttributes.size())) return indexError(index);
    m_buttonAttributes[index].*field = std::move(value);
    return {};
}

// Keeps two cases apart: a bad index gives an Error, while an attribute that was not set gives a
// successful Result holding no value.
template <typename T>
Result<std::optional<T>> UICustomActionSheet::attribute(int index, std::optional<T> ButtonAttributes::*field) const {
    if (index < 0 || index >= static_cast<int>(m_buttonAttributes.size())) return indexError(index);
    return m_buttonAttributes[index].*field;
}

Status UICustomActionSheet::setFontForButtonAtIndex(std::optional<Font> font, int index) {
    return setAttribute(index, &ButtonAttributes::font, std::move(font));
}
Status UICustomActionSheet::setColorForButtonAtIndex(std::optional<Color> color, int index) {
    return setAttribute(index, &ButtonAttributes::color, color);
}
Status UICustomActionSheet::setPressedColorForButtonAtIndex(std::optional<Color> color, int index) {
    return setAttribute(index, &ButtonAttributes::highlightedColor, color);
}
Status UICustomActionSheet::setTextColorForButtonAtIndex(std::optional<Color> color, int index) {
    return setAttribute(index, &ButtonAttributes::textColor, color);
}
Status UICustomActionSheet::setPressedTextColorForButtonAtIndex(std::optional<Color> color, int index) {
    return setAttribute(index, &ButtonAttributes::highlightedTextColor, color);
}
Status UICustomActionSheet::setImageForButtonAtIndex(std::optional<Image> image, int index) {
    return setAttribute(index, &ButtonAttributes::image, std::move(image));
}

// Calls `visit` with the optional field that `key` names; false when no field has that name. The
// text is no optional field and is handled by the callers.
template <typename Attributes, typename Visit>
bool UICustomActionSheet::visitAttribute(Attributes& attributes, const std::string& key, Visit&& visit) {
    // The fields differ in type, so `visit` has to be callable with each of them, as the generic
    // lambdas below are. Attributes is deduced as const for the reader and as mutable for the
    // writer.
    if (key == "font") visit(attributes.font);
    else if (key == "color") visit(attributes.color);
    else if (key == "highlightedColor") visit(attributes.highlightedColor);
    else if (key == "textColor") visit(attributes.textColor);
    else if (key == "highlightedTextColor") visit(attributes.highlightedTextColor);
    else if (key == "image") visit(attributes.image);
    else return false;
    return true;
}

Error UICustomActionSheet::unknownAttributeError(const std::string& key) {
    return Error{kIndexErrorDomain, 2, "No button attribute is named \"" + key + "\""};
}

Result<std::optional<UICustomActionSheet::AttributeValue>> UICustomActionSheet::valueOfAttributeForButtonAtIndex(
    const std::string& key, int index) const {
    if (index < 0 || index >= static_cast<int>(m_buttonAttributes.size())) return indexError(index);
    const ButtonAttributes& attributes = m_buttonAttributes[index];
    // An empty title is answered as none, which mirrors the setter, where none stores an empty
    // string.
    if (key == "text") return attributes.text.empty() ? std::nullopt : std::optional<AttributeValue>(attributes.text);
    std::optional<AttributeValue> value;
    const bool known = visitAttribute(attributes, key, [&](const auto& field) {
        if (field) value = AttributeValue(*field);
    });
    if (!known) return unknownAttributeError(key);
    return value;
}

Status UICustomActionSheet::setValueOfAttributeForButtonAtIndex(std::optional<AttributeValue> value,
                                                                 const std::string& key, int index) {
    if (index < 0 || index >= static_cast<int>(m_buttonAttributes.size())) return indexError(index);
    const Error wrongKind{kIndexErrorDomain, 3, "The value given for \"" + key + "\" is of the wrong kind"};
    ButtonAttributes& attributes = m_buttonAttributes[index];
    if (key == "text") {
        // Checked before the assignment, so a wrong kind leaves the old title in place.
        if (value && !std::holds_alternative<std::string>(*value)) return wrongKind;
        attributes.text = value ? std::get<std::string>(*value) : std::string();
        return {};
    }
    Status result;
    const bool known = visitAttribute(attributes, key, [&](auto& field) {
        using Kind = typename std::remove_reference_t<decltype(field)>::value_type;
        // Kind is the type the field holds, so a string given for "color" makes get_if answer
        // null; the field is then untouched and wrongKind is returned.
        if (!value) field.reset();
        else if (const auto* typed = std::get_if<Kind>(&*value)) field = *typed;
        else result = wrongKind;
    });
    if (!known) return unknownAttributeError(key);
    return result;
}

Result<std::optional<Font>> UICustomActionSheet::fontForButtonAtIndex(int index) const {
    return attribute(index, &ButtonAttributes::font);
}
Result<std::optional<Color>> UICustomActionSheet::colorForButtonAtIndex(int index) const {
    return attribute(index, &ButtonAttributes::color);
}
Result<std::optional<Color>> UICustomActionSheet::pressedColorForButtonAtIndex(int index) const {
    return attribute(index, &ButtonAttributes::highlightedColor);
}
Result<std::optional<Color>> UICustomActionSheet::textColorForButtonAtIndex(int index) const {
    return attribute(index, &ButtonAttributes::textColor);
}
Result<std::optional<Color>> UICustomActionSheet::pressedTextColorForButtonAtIndex(int index) const {
    return attribute(index, &ButtonAttributes::highlightedTextColor);
}
Result<std::optional<Image>> UICustomActionSheet::imageForButtonAtIndex(int index) const {
    return attribute(index, &ButtonAttributes::image);
}

// Painting comes after the base call because it works on the button views and their bounds as they
// are once the sheet is shown. The other show operations keep the same order.
void UICustomActionSheet::showInView(const std::shared_ptr<View>& view) {
    ActionSheet::showInView(view);
    initializeButtons();
}

void UICustomActionSheet::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated) {
    ActionSheet::showFromBarButtonItem(item, animated);
    initializeButtons();
}

void UICustomActionSheet::showFromTabBar(const std::shared_ptr<TabBar>& tabBar) {
    ActionSheet::showFromTabBar(tabBar);
    initializeButtons();
}

void UICustomActionSheet::showFromToolbar(const std::shared_ptr<Toolbar>& toolbar) {
    ActionSheet::showFromToolbar(toolbar);
    initializeButtons();
}

void UICustomActionSheet::showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated) {
    ActionSheet::showFromRect(rect, view, animated);
    initializeButtons();
}

void UICustomActionSheet::initializeButtons() {
    for (int i = 0; i < numberOfButtons(); ++i) initializeButtonAtIndex(i);
}

std::vector<Color> UICustomActionSheet::gradientColorsArrayForColor(std::optional<Color> color) {
    if (!color) return {};
    return {color->withAlpha(0.4), color->withAlpha(0.7), color->withAlpha(1.0), color->withAlpha(0.85)};
}

std::shared_ptr<GradientLayer> UICustomActionSheet::buttonLayerWithFrame(const Rect& frame, std::optional<Color> color) {
    auto layer = std::make_shared<GradientLayer>();
    layer->frame = frame;
    layer->masksToBounds = true;
    layer->cornerRadius = Device::current().isPad() ? 4.0 : 8.5;
    layer->colors = gradientColorsArrayForColor(color);
    // The doubled stop at 0.5 makes a hard edge across the middle: one half runs from alpha 0.4 to
    // 0.7, the other from 1.0 to 0.85.
    layer->locations = {0.0, 0.5, 0.5, 1.0};
    layer->backgroundColor = Color::white(0.95, 1.0);
    // Without a colour the whole layer is transparent, its background included, so the platform's
    // button shows instead.
    layer->opacity = color ? 1.0 : 0.0;
    return layer;
}

// Builds the painting from scratch out of the current attributes, so it can be called again after
// an attribute changes. An index out of range is ignored.
void UICustomActionSheet::initializeButtonAtIndex(int index) {
    if (index < 0 || index >= numberOfButtons()) return;
    const auto& button = buttonViews()[index];
    // Everything is removed first, so that painting a shown sheet again gives the same buttons.
    while (!button->subviews().empty()) button->subviews().back()->removeFromSuperview();
    button->layer().removeAllSublayers();

    const Rect bounds = button->bounds();
    // Away from the iPad the gradient is inset: bounds of 252 by 40 give a frame of 246 by 33 at
    // (3.2, 3.0).
    const Rect frame = Device::current().isPad()
                           ? bounds
                           : Rect{3.2, 3.0, bounds.width - 6.0, bounds.height - 7.0};
    // Position 0 puts the gradient beneath the layers of the image and label added afterwards.
    button->layer().insertSublayerAt(buttonLayerWithFrame(frame, m_buttonAttributes[index].color), 0);

    auto label = textLabelForButtonAtIndex(*button, index);
    // The label is made first because placing the image may move, refit or hide it, but it is
    // added last: the touch handlers find it as the last subview. Adding anything after it would
    // break the highlighting.
    initializeImageForButton(*button, *label, frame, index);
    button->addSubview(label);

    // The painting's own key: the sheet itself is the key of the press that chooses the button, which
    // repainting must leave in place.
    const void* painting = &m_buttonAttributes;
    // Clears the handlers of an earlier painting; otherwise every repaint would add another pair.
    button->removeTarget(painting, control_event::kTouchDown | control_event::kTouchUpInside | control_event::kTouchUpOutside);
    // The handlers capture the sheet without owning it, so they must not be called after it is
    // destroyed.
    button->addTarget(control_event::kTouchDown, [this](Control& sender) { highlightButton(static_cast<Button&>(sender)); }, painting);
    button->addTarget(control_event::kTouchUpInside | control_event::kTouchUpOutside,
                      [this](Control& sender) { leaveButton(static_cast<Button&>(sender)); }, painting);
}

// The label starts with the button's full bounds rather than the inset frame;
// initializeImageForButton narrows it when an image shares the space.
std::shared_ptr<Label> UICustomActionSheet::textLabelForButtonAtIndex(const Button& button, int index) const {
    const ButtonAttributes& attributes = m_buttonAttributes[index];
    auto label = std::make_shared<Label>(button.bounds());
    label->setText(attributes.text);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    label->setShadowColor(Color::white(0.0, 0.8));
    label->setShadowOffset({0, -0.1});
    label->setFont(attributes.font.value_or(Font::boldSystemFont(kDefaultFontSize)));
    // Without a text colour of their own, the cancel and destructive buttons get white text and
    // the others black.
    const bool lightByDefault = index == cancelButtonIndex() || index == destructiveButtonIndex();
    label->setTextColor(attributes.textColor.value_or(lightByDefault ? Color::whiteColor() : Color::black()));
    label->setHighlightedTextColor(attributes.highlightedTextColor.value_or(Color::whiteColor()));
    return label;
}

// Does nothing without an image. An image without a title gets the frame's width less a gap on
// both sides. With a title, the two are set side by side if they fit, or else the title is hidden
// and the image keeps the wide frame. The label is only adjusted here; adding it is left to the
// caller.
void UICustomActionSheet::initializeImageForButton(View& button, Label& label, const Rect& frame, int index,
                                                   bool onCell) const {
    const auto& image = m_buttonAttributes[index].image;
    if (!image || image->isNull()) return;
    const double x = frame.x, y = frame.y, w = frame.width, h = frame.height;
    // A named resource carries no pixel size here; it is then taken as a square filling the height.
    const Size natural = image->size().width > 0 && image->size().height > 0 ? image->size() : Size{h - 4.0, h - 4.0};
    // Images are shrunk to fit but not enlarged, leaving 2 points above and below. In a frame 33
    // high, an image 58 high is cut to 29, while one 20 high stays at 20.
    const double imageHeight = std::min(h - 4.0, natural.height);
    Rect imageFrame{x + kImageGap, y + (h - imageHeight) / 2, w - 2 * kImageGap, imageHeight};

    if (!m_buttonAttributes[index].text.empty()) {
        // Keeps the proportions: a 60 by 58 image drawn 29 high becomes 30 wide.
        const double imageWidth = std::min(natural.width * imageHeight / natural.height, w - kImageGap);
        double titleWidth = label.font().widthOfText(label.text());
        // A title that measures as zero wide would get a label without width, so the label falls
        // back to the default font and is measured again.
        if (titleWidth == 0) {
            label.setFont(Font::boldSystemFont(kDefaultFontSize));
            titleWidth = label.font().widthOfText(label.text());
        }
        // The gap between image and title is not part of this test. In a frame 246 wide the limit
        // is 226, so beside an image 30 wide a title of up to 196 fits.
        if (titleWidth + imageWidth <= w - 2 * kImageGap) {
            // Image and title are centred together as one group, a little right of the middle.
            const double total = imageWidth + kImageGap + titleWidth;
            // With a width of 246, an image of 30 and a title of 100, total is 140 and the image
            // starts at 53 + 3 = 56. The label below starts at 193 + 3 - 100 = 96, which is the
            // image's end at 86 plus the gap of 10.
            imageFrame.x = std::round((w - total) / 2 + kGroupShift);
            imageFrame.width = imageWidth;
            // Blanks are added one at a time until the text is at least `total` wide: a title of
            // 100 with a total of 140 and blanks 5 wide gets eight of them. This changes the
            // label's text, not the stored attribute.
            if (onCell) {
                // A row's label keeps its frame; leading blanks move its centred text clear of the image.
                while (label.font().widthOfText(label.text()) < total) label.setText(" " + label.text());
            } else {
                const Rect labelFrame = label.frame();
                label.setFrame({std::round((w + total) / 2 + kGroupShift - titleWidth), labelFrame.y, titleWidth,
                                labelFrame.height});
            }
        } else {
            // Hidden rather than left out, so the label is still the last subview that the touch
            // handlers expect.
            label.setHidden(true);
        }
    }
    auto imageView = std::make_shared<ImageView>(imageFrame);
    // Fits the image inside its frame without distortion, which matters most when the frame spans
    // nearly the whole button.
    imageView->setContentMode(ContentMode::ScaleAspectFit);
    imageView->setImage(*image);
    imageView->setTag(kImageViewTag);
    button.addSubview(imageView);
}

// Compares addresses, since the handlers receive only the button and not its index. Answers -1 for
// a button that is not among this sheet's views, and the callers then do nothing.
int UICustomActionSheet::indexOfButtonView(const Button& button) const {
    const auto& buttons = buttonViews();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].get() == &button) return static_cast<int>(i);
    }
    return -1;
}

// The guards skip a button that is not this sheet's, is of another type, or has not been painted
// yet.
void UICustomActionSheet::highlightButton(Button& button) {
    const int index = indexOfButtonView(button);
    auto* painted = dynamic_cast<UICustomActionSheetButton*>(&button);
    if (index < 0 || !painted || !painted->gradientLayer() || button.subviews().empty()) return;
    // There is no fallback to the normal colour: a button without a pressed colour loses its
    // gradient while held.
    const auto& pressed = m_buttonAttributes[index].highlightedColor;
    painted->gradientLayer()->colors = gradientColorsArrayForColor(pressed);
    painted->gradientLayer()->opacity = pressed ? 1.0 : 0.0;
    // Highlighting switches the label to the highlighted text colour chosen in
    // textLabelForButtonAtIndex.
    if (auto label = std::dynamic_pointer_cast<Label>(button.subviews().back())) label->setHighlighted(true);
}

// Undoes highlightButton when the finger lifts, inside or outside the button.
void UICustomActionSheet::leaveButton(Button& button) {
    const int index = indexOfButtonView(button);
    auto* painted = dynamic_cast<UICustomActionSheetButton*>(&button);
    if (index < 0 || !painted || !painted->gradientLayer() || button.subviews().empty()) return;
    // Read from the attributes again rather than from a saved copy, so a colour set during the
    // press shows on release.
    const auto& color = m_buttonAttributes[index].color;
    painted->gradientLayer()->colors = gradientColorsArrayForColor(color);
    painted->gradientLayer()->opacity = color ? 1.0 : 0.0;
    if (auto label = std::dynamic_pointer_cast<Label>(button.subviews().back())) label->setHighlighted(false);
}
