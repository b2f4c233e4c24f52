/*
 * Keeps the banner in one shared weak slot, which each later popover setup reads.
 */
#include "state/PadPopoverPlace.h"

namespace {

std::weak_ptr<const platform::ui::View>& padStatusBanner() {
    static std::weak_ptr<const platform::ui::View> banner;
    return banner;
}

}  // namespace

void keepPopoversClearOf(std::weak_ptr<const platform::ui::View> banner) { padStatusBanner() = std::move(banner); }

// Until keepPopoversClearOf has run, the popover is handed an empty pointer.
void keepClearOfStatusBanner(platform::ui::PopoverController& popover) {
    popover.setKeptClearOf(padStatusBanner());
    popover.setPassthroughViews({padStatusBanner()});
}
