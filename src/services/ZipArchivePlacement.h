#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/zip/WholeArchive.h"
#include "state/ListedItem.h"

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
};

// Gives `archive` its name beside the zipped item. The one item it may replace is the file `listed`:
// the row the person's listing showed under that name, while it is still that version. Anything else
// there (a file another program saved after the listing, that file changed since, an item listed none)
// is kept beside it as "NAME (old)", and named in the answer. Nothing is ever renamed over: what has
// the name is first set aside under its "(old)" name, the archive then takes the free name, and only
// then is the set-aside item removed, if it is the listed file; an item that appears under the name
// meanwhile is set aside and kept alike. A folder under the name is in the way (EISDIR): a folder is
// no file to replace, and stays as it is.
ArchivePlacing placeArchive(platform::zip::WholeArchive archive, const std::optional<ListedItem>& listed);
