#pragma once

#include <map>
#include <string>
#include <vector>

#include "actions/StorageRequests.h"

// What a cancelled copy or move tells the person: which of its items had arrived all the same. The
// run's answer stops with the cancel, so the destination as listed after the cancel is compared with
// its listing before the run: an entry under an item's name that was not there before (a new one, or
// one that took the place of the old) is the run's when its identifier is one the destination gave the
// run or the destination had answered the item's sending before the cancel, and may be the run's when
// the item's sending had gone out and its answer never came, unless it holds the very bytes the run
// sent (by the content hash the destination keeps): then it is the run's. Any other
// is another device's, saved there meanwhile, and not the person's copy. The device gives no
// identifiers: what is new there is the run's. Items never take their name before they are whole,
// and a replace cancelled puts the old item back as it was, so nothing partial counts.
namespace cancelled_run {

// What the run knows of its own items at the destination (TransferRun::Outcome's).
struct RunRecord {
    std::vector<std::string> storedIds;
    std::vector<std::string> unanswered;
    std::vector<std::string> answered;
    // New items kept for what another device saved into them: none is the person's copy.
    std::vector<std::string> keptForOthers;
    // The content hash, as the destination keeps one, of what the run sent under an item's name, where
    // it is known (a device file sent to Dropbox).
    std::map<std::string, std::string> sentContentHashes;
};

struct Arrivals {
    std::vector<std::string> arrived;
    // New under the name, and the item's answer never came: it may be the run's, or another's.
    std::vector<std::string> mayHaveArrived;
};

// Which of `names` arrived in `destination` between the two listings.
Arrivals arrivedItems(Storage destination, const std::vector<StorageRequests::Entry>& before,
                      const std::vector<StorageRequests::Entry>& after, const std::vector<std::string>& names,
                      const RunRecord& run);

// "Copy cancelled: nothing was copied." or "a.txt and big.bin had already arrived in Dropbox.", and
// of items whose answer never came, "c.txt may have arrived in Dropbox." (for a move: "; its source
// was kept.").
std::string message(bool move, Storage destination, const Arrivals& arrivals);

// When the destination could not be listed again after the cancel.
std::string unknownArrivalMessage(bool move, Storage destination);

}  // namespace cancelled_run
