#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

// Where the iPhone lays a chooser panel over the screen `host`: 299 by 347 points, 60 points below the
// host's top, centred across it. On a short screen the panel is shortened (and, short of room for a
// few rows, rises) so that its foot, with the buttons there, stays above the tab bar or the edit
// toolbar that takes its place, and above the place of the status banner: a tap meant for the panel
// must never land on a bar or on the banner, which shows while a copy the panel started goes on.
platform::ui::Rect phonePanelFrame(const platform::ui::View& host);

// The iPhone's status banner, which floats over the window's foot: panels laid out from now on keep
// their foot above its place, whether it shows yet or not. Its owner hands it in once it is placed.
void keepPanelsClearOf(std::weak_ptr<const platform::ui::View> banner);
