/*
 * Takes the toolbar off its superview on any device but a pad; a null toolbar is ignored.
 */
#include "photos/PadToolbar.h"

#include "platform/ui/Device.h"
#include "platform/ui/Toolbar.h"

namespace photos {

void keepToolbarOnPadOnly(const std::shared_ptr<platform::ui::Toolbar>& toolbar) {
    if (!toolbar) return;
    const bool pad = platform::ui::Device::current().isPad();
    if (!pad) toolbar->removeFromSuperview();
    toolbar->setHidden(!pad);
    toolbar->setUserInteractionEnabled(pad);
}

}  // namespace photos
