#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

// Where the iPhone lays a chooser panel over the screen `host`: 299 by 347 points, 60 points below the
// host's top, centred across it. On a short screen the panel is shortened (and, short of room for a
// few rows, rises) so that its foot, with the buttons there, stays above the tab bar or the edit
// toolbar that takes its place: a tap meant for the panel must never land on a bar.
platform::ui::Rect phonePanelFrame(const platform::ui::View& host);
