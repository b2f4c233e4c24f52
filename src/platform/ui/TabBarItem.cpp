/*
 * Builds a tab item, passing its tag to the UiObject base.
 */
#include "platform/ui/TabBarItem.h"

namespace platform::ui {

TabBarItem::TabBarItem(std::string title, Image image, int tag) : m_title(std::move(title)), m_image(std::move(image)) {
    setTag(tag);
}

}  // namespace platform::ui
