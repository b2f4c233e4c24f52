#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"
#include "platform/zip/WholeArchive.h"
#include "state/ListedItem.h"
#include "state/ZipPlacementJournal.h"

// How a whole archive took its name, or why it could not.
struct ArchivePlacing {
    // Success once the archive has its name; else why not, and the archive is gone.
    platform::foundation::Status named;
    // Each item that had the archive's name and was not the file the listing showed there (saved or
    // changed after the listing), by the name it is now kept under beside the archive ("notes.txt
    // (old).zip"); empty when the name was free, or held that very file, which the archive replaced.
    // An archive that could not take its name puts what it set aside back under the name where it can;
    // an item it could not is kept and named here too.
    std::vector<std::string> othersKeptAs;
    // The archive as it took its name: what a next zip of the same item from the same screen replaces
    // as the program's own.
    std::optional<platform::foundation::DeviceItemState> written;
    // The record that names the kept items until the person is told (empty when none is kept): whoever
    // tells forgets it (ZipPlacementJournal::forget); a stop before that has the next start tell them.
    std::string untoldRecord;
};

// Gives `archive` its name beside the zipped item. The one item it may replace is the file `listed`:
// the row the person's listing showed under that name, while it is still that version; or
// `ownEarlier`, the archive the same screen's previous zip wrote there, while it is still as written.
// Anything else there (a file another program saved after the listing, that file changed since, an item
// listed none) is kept beside it as "NAME (old)", and named in the answer. Nothing is ever renamed
// over: what has the name is first set aside under its "(old)" name, the archive then takes the free
// name, and only then is the set-aside item removed, if it is the one it may replace; an item that
// appears under the name meanwhile is set aside and kept alike. Each set-aside is recorded before it is
// made (ZipPlacementJournal), so a stop at any step is settled at the next start. A folder under the
// name is in the way (EISDIR): a folder is no file to replace, and stays as it is.
ArchivePlacing placeArchive(platform::zip::WholeArchive archive, const std::optional<ListedItem>& listed,
                            const std::optional<platform::foundation::DeviceItemState>& ownEarlier = std::nullopt);

// What becomes of the items `record` set aside, once its archive took its name (`named`) or gave up:
// with the archive named, the one it may replace goes; without, each goes back under the name while it
// is still the item set aside and the name is free. Answers the names of those kept, in the order they
// were set aside. The same for a placement ending and for one a stop cut off, settled at the next start.
std::vector<std::string> settleSetAside(const ZipPlacementRecord& record, bool named);
