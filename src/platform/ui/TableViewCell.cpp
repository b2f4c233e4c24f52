/*
 * Builds a table row from a content view plus parts created on demand, and reports the result as
 * JSON for the page. The accessors for the labels and image create a part once and then run
 * layoutParts, which both positions the parts and attaches them; frame and background changes take
 * the same path. Attaching goes through View's shared_from_this, so a cell must already be owned
 * by a shared_ptr when any of these are called.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

namespace {
// Walks the tree depth first, parent before children, so texts come out in subview order. Labels
// "Name" and "Size" give "Name Size"; hidden or empty labels add neither text nor a stray space.
void collectLabelTexts(const View& view, std::string& out) {
    if (auto* label = dynamic_cast<const Label*>(&view); label && !label->isHidden() && !label->text().empty()) {
        if (!out.empty()) out += " ";
        out += label->text();
    }
    for (const auto& child : view.subviews()) collectLabelTexts(*child, out);
}

const char* accessoryName(TableViewCellAccessoryType type) {
    switch (type) {
        case TableViewCellAccessoryType::None: return "none";
        case TableViewCellAccessoryType::DisclosureIndicator: return "disclosureIndicator";
        case TableViewCellAccessoryType::DetailDisclosureButton: return "detailDisclosureButton";
        case TableViewCellAccessoryType::Checkmark: return "checkmark";
    }
    return "none";
}
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, kDefaultHeight}), m_style(style), m_reuseIdentifier(std::move(reuseIdentifier)),
      m_contentView(std::make_shared<View>(Rect{0, 0, 320, kDefaultHeight})) {
    // The content view is not attached here, because addSubview needs shared_from_this, which does
    // not work inside a constructor. The first layoutParts attaches it.
    m_contentView->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = std::make_shared<Label>();
        m_textLabel->setFont(Font::boldSystemFont(m_style == TableViewCellStyle::Subtitle ? 18 : 20));
        m_textLabel->setBackgroundColor(Color::clear());
        layoutParts();
    }
    return m_textLabel;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (m_style == TableViewCellStyle::Default) return nullptr;
    if (!m_detailLabel) {
        m_detailLabel = std::make_shared<Label>();
        m_detailLabel->setFont(Font::systemFont(14));
        m_detailLabel->setTextColor(Color::gray());
        m_detailLabel->setBackgroundColor(Color::clear());
        layoutParts();
    }
    return m_detailLabel;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!m_imageView) {
        m_imageView = std::make_shared<ImageView>();
        layoutParts();
    }
    return m_imageView;
}

void TableViewCell::setSelected(bool selected, bool) {
    m_selected = selected;
    // With selection style None the cell still records that it is selected, but its text label
    // stays unhighlighted.
    if (m_textLabel) m_textLabel->setHighlighted(selected && m_selectionStyle != TableViewCellSelectionStyle::None);
}

void TableViewCell::setHighlighted(bool highlighted, bool) { m_highlighted = highlighted; }

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    // The old background has to leave the tree before its pointer is replaced, or it would remain
    // a subview that nothing here tracks. Passing null simply clears the background.
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    layoutParts();
}

// A non-empty text label wins outright; the content view is searched only when that label is
// missing or empty. Reading the member instead of calling textLabel() avoids creating a label as a
// side effect.
std::string TableViewCell::displayTitle() const {
    if (m_textLabel && !m_textLabel->text().empty()) return m_textLabel->text();
    std::string text;
    collectLabelTexts(*m_contentView, text);
    return text;
}

void TableViewCell::setFrame(const Rect& frame) {
    // The base call autoresizes the subviews first; layoutParts then sets the final frames,
    // including the width kept free for the accessory.
    View::setFrame(frame);
    layoutParts();
}

// Platform layout: image at the left edge, text to its right, detail below (subtitle) or at the
// right (value styles); the accessory takes the last 33 points.
void TableViewCell::layoutParts() {
    const Rect f = frame();
    const double accessoryWidth = m_accessory == TableViewCellAccessoryType::None && !m_accessoryView ? 0 : 33;
    if (m_backgroundView && m_backgroundView->superview().get() != this) {
        m_backgroundView->setFrame({0, 0, f.width, f.height});
        // Index 0 keeps the background behind the content view.
        insertSubviewAt(m_backgroundView, 0);
    }
    // This resize may autoresize the children of the content view, so the frames of the image and
    // labels are set after it.
    m_contentView->setFrame({0, 0, f.width - accessoryWidth, f.height});
    if (m_contentView->superview().get() != this) addSubview(m_contentView);
    double textX = 10;
    if (m_imageView) {
        const double side = f.height;
        m_imageView->setFrame({0, 0, side, side});
        // The superview test matters because adding a view again moves it to the front, which
        // would put it over subviews a screen has added.
        if (m_imageView->superview() != m_contentView) m_contentView->addSubview(m_imageView);
        textX = side + 10;
    }
    // A 320 by 44 cell with an image and an accessory has textX 54 and a text width of 320 - 33 -
    // 54 - 10 = 223. Very narrow cells stop at 0 instead of going negative.
    const double textWidth = std::max(0.0, f.width - accessoryWidth - textX - 10);
    if (m_textLabel) {
        const double height = m_style == TableViewCellStyle::Subtitle ? f.height * 0.55 : f.height;
        m_textLabel->setFrame({textX, 0, textWidth, height});
        if (m_textLabel->superview() != m_contentView) m_contentView->addSubview(m_textLabel);
    }
    if (m_detailLabel) {
        // In a 44 point subtitle cell the text gets the top 24.2 points and the detail the
        // remaining 19.8.
        const Rect detail = m_style == TableViewCellStyle::Subtitle ? Rect{textX, f.height * 0.55, textWidth, f.height * 0.45}
                                                                    : Rect{textX, 0, textWidth, f.height};
        m_detailLabel->setFrame(detail);
        if (m_detailLabel->superview() != m_contentView) m_contentView->addSubview(m_detailLabel);
    }
}

void TableViewCell::describe(nlohmann::json& out) const {
    View::describe(out);
    if (m_indexPath) out["indexPath"] = {m_indexPath->section, m_indexPath->row};
    out["text"] = m_textLabel ? m_textLabel->text() : std::string();
    if (m_detailLabel) out["detailText"] = m_detailLabel->text();
    if (m_imageView && !m_imageView->image().isNull()) out["image"] = m_imageView->image().name();
    out["accessory"] = accessoryName(m_accessory);
    // The page draws the selection as the cell's style asks: none at all, grey, or blue.
    if (m_selected && m_selectionStyle != TableViewCellSelectionStyle::None) {
        // Blue and Default are both reported as "blue".
        out["selected"] = m_selectionStyle == TableViewCellSelectionStyle::Gray ? "gray" : "blue";
    }
}

}  // namespace platform::ui
