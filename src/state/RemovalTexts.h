#pragma once

#include <string>

#include "state/RemovalOutcome.h"

// What a removal of the program's own work (a cancelled or failed copy's, a move's emptied source)
// left in place, as one line a person reads after the screen's own words: the items, and why they
// stayed. Empty when nothing stayed.
std::string leftInPlaceText(const RemovalOutcome& outcome);
