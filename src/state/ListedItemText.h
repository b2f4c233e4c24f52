#pragma once

#include <string>
#include <string_view>

// "a.txt was changed after this folder was listed, so it was not deleted." with `notDone` "deleted":
// what a request bound to a ListedItem says of an item it left as it found it; the name as a person
// may be shown it.
std::string changedSinceListedText(std::string_view name, std::string_view notDone);
