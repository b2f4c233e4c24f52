/*
 * Builds bar items from a title, an image, a system item or a custom view, and runs an item's
 * action when it is pressed. Each factory fills only its own fields of a default item, and
 * displayTitle and press then work from whichever are set.
 */
#include "platform/ui/BarButtonItem.h"

namespace platform::ui {

BarButtonItem::BarButtonItem() = default;

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->m_title = std::move(title);
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(Image image, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->m_image = std::move(image);
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->m_systemItem = system;
    // The title stays empty here, so displayTitle falls through to the system item's word.
    item->m_style = BarButtonItemStyle::Bordered;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->m_customView = std::move(view);
    return item;
}

std::string BarButtonItem::displayTitle() const {
    // A title wins over the system word: an Edit item titled "Choose" reads "Choose". An item with
    // neither gives an empty string.
    if (!m_title.empty() || !m_systemItem) return m_title;
    switch (*m_systemItem) {
        case BarButtonSystemItem::Done: return "Done";
        case BarButtonSystemItem::Cancel: return "Cancel";
        case BarButtonSystemItem::Edit: return "Edit";
        case BarButtonSystemItem::Save: return "Save";
        case BarButtonSystemItem::Add: return "Add";
        case BarButtonSystemItem::Camera: return "Camera";
        case BarButtonSystemItem::Trash: return "Trash";
        case BarButtonSystemItem::Refresh: return "Refresh";
        case BarButtonSystemItem::Search: return "Search";
        case BarButtonSystemItem::Compose: return "Compose";
        case BarButtonSystemItem::Reply: return "Reply";
        case BarButtonSystemItem::Action: return "Action";
        case BarButtonSystemItem::Organize: return "Organize";
        case BarButtonSystemItem::Bookmarks: return "Bookmarks";
        case BarButtonSystemItem::Stop: return "Stop";
        case BarButtonSystemItem::Play: return "Play";
        case BarButtonSystemItem::Pause: return "Pause";
        case BarButtonSystemItem::Rewind: return "Rewind";
        case BarButtonSystemItem::FastForward: return "Fast Forward";
        case BarButtonSystemItem::Undo: return "Undo";
        case BarButtonSystemItem::Redo: return "Redo";
        // Spaces only separate other items, so they have no text.
        case BarButtonSystemItem::FlexibleSpace:
        case BarButtonSystemItem::FixedSpace: return {};
    }
    return {};
}

bool BarButtonItem::press() {
    if (!m_enabled || !m_action) return false;
    // The action may drop the last outside reference to this item, so this one keeps it alive
    // until the call returns. The item must already be owned by a shared_ptr.
    auto keep = shared_from_this();
    // Running a copy lets the action call setAction on its sender without destroying the function
    // being run.
    auto action = m_action;
    action(*this);
    return true;
}

}  // namespace platform::ui
