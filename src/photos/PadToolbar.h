#pragma once

#include <memory>

namespace platform::ui {
class Toolbar;
}

namespace photos {

// The photo screens' bottom toolbar belongs to the iPad: there it is shown and takes touches; on the
// iPhone it leaves the view and takes none.
void keepToolbarOnPadOnly(const std::shared_ptr<platform::ui::Toolbar>& toolbar);

}  // namespace photos
