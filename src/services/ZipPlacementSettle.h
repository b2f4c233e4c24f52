#pragma once

#include <functional>
#include <string>

// The start's look at zips a stopped run left placing their archive (ZipPlacementJournal): an archive
// that took its name is finished (the item it replaces goes, anything else set aside is kept beside it),
// one that did not is undone (what was set aside goes back under the name where it can). Each item kept
// as "NAME (old).zip" is named. `tell` runs once, with all of it in one text, and only when there is
// something to say; the records go once it has.
void settleInterruptedZipPlacements(const std::function<void(const std::string& message)>& tell);
