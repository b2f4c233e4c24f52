#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// A row of a table. Screens add their own subviews to contentView; the text labels (the detail label
// only in the subtitle and value styles) and the image view are made on first use.
class TableViewCell : public View {
public:
    static constexpr double kDefaultHeight = 44;

    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    std::string kind() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    std::shared_ptr<Label> textLabel();
    // None in the default style.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();
    // Read-only views of the same parts, none when never made.
    std::shared_ptr<Label> existingTextLabel() const { return m_textLabel; }
    std::shared_ptr<Label> existingDetailTextLabel() const { return m_detailLabel; }
    std::shared_ptr<ImageView> existingImageView() const { return m_imageView; }

    TableViewCellAccessoryType accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessoryType type) { m_accessory = type; }
    const std::shared_ptr<View>& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view) { m_accessoryView = std::move(view); }
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted, bool animated = false);
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view) { m_selectedBackgroundView = std::move(view); }

    // Where the table shows this cell now; none once it left the table.
    std::optional<IndexPath> indexPath() const { return m_indexPath; }
    void setIndexPath(std::optional<IndexPath> path) { m_indexPath = path; }

    // The texts a person reads on the row: the text label, else the labels of the content view.
    std::string displayTitle() const;

    void setFrame(const Rect& frame) override;
    void describe(nlohmann::json& out) const override;

private:
    void layoutParts();

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailLabel;
    std::shared_ptr<ImageView> m_imageView;
    TableViewCellAccessoryType m_accessory = TableViewCellAccessoryType::None;
    std::shared_ptr<View> m_accessoryView;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    bool m_selected = false;
    bool m_highlighted = false;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::optional<IndexPath> m_indexPath;
};

}  // namespace platform::ui
