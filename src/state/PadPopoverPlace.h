#pragma once

#include <memory>

#include "platform/ui/PopoverController.h"
#include "platform/ui/View.h"

// The iPad's status banner, at the foot of the storage menu: its owner hands it in once it is placed.
void keepPopoversClearOf(std::weak_ptr<const platform::ui::View> banner);

// Has `popover`, one that starts a run the banner then shows, leave the banner's place free, whether it
// shows yet or not: while the popover stays open the run's progress and its Cancel stay in view, and
// a touch on the banner reaches it rather than closing the popover.
void keepClearOfStatusBanner(platform::ui::PopoverController& popover);
