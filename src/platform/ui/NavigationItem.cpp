/*
 * Stores the left and right bar items at once, leaving the animation flag unread; null clears an
 * item.
 */
#include "platform/ui/NavigationItem.h"

namespace platform::ui {

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) { m_left = std::move(item); }

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) { m_right = std::move(item); }

}  // namespace platform::ui
