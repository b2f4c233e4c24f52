#pragma once

#include <string>
#include <vector>

#include "actions/StorageRequests.h"

// What a cancelled copy or move tells the person: which of its items had arrived all the same. The
// run's answer stops with the cancel, and a file whose last request was on its way may still have
// landed whole, so the destination as listed after the cancel is compared with its listing before
// the run: an item arrived when an entry of its name stands there that was not there before (a new
// one, or one that took the place of the old). Items never take their name before they are whole,
// and a replace cancelled puts the old item back as it was, so nothing partial counts.
namespace cancelled_run {

// The names among `names` that arrived in `destination` between the two listings.
std::vector<std::string> arrivedItems(Storage destination, const std::vector<StorageRequests::Entry>& before,
                                      const std::vector<StorageRequests::Entry>& after,
                                      const std::vector<std::string>& names);

// "Copy cancelled: nothing was copied." or "a.txt and big.bin had already arrived in Dropbox.".
std::string message(bool move, Storage destination, const std::vector<std::string>& arrived);

// When the destination could not be listed again after the cancel.
std::string unknownArrivalMessage(bool move, Storage destination);

}  // namespace cancelled_run
