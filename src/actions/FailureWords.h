#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "state/Storage.h"

// What a screen tells the person when a copy or move stops on a request: its title, then its words,
// then the cause on a line of its own. The words are those the screen has always said for the request
// that failed and the storage it asked, never for the run's two ends alone: a relay's download is told
// as a download from its source, whatever the upload after it would have been.

struct AlertText {
    std::string title;
    std::string message;
};

// The request of a run that failed. A check of the folder chosen belongs to the sending it guards: an
// upload's, or a service's own copy or move within itself; so does the read of the item that such a
// move is bound to.
enum class FailedRequest { Fetch, Store, Relocate, FolderCheck };

// The screens that copy and move, each with words of its own.
enum class TransferScreen { FileActions, Destination, PhotoCopy };

// `source` and `destination`: the run's storages; the request picks which of them it asked.
// `cause`: what the request failed with (a service's failure, the line's, this device's).
AlertText failedRequestAlert(TransferScreen screen, FailedRequest request, Storage source, Storage destination, bool move,
                             const platform::foundation::Error& cause);

// A file that stands in the folder chosen, where the check of that folder after it could not be made:
// it arrived; what is not known is whether the folder is still the one the person chose. A move
// between two storages keeps its source then (`sourceKept`), a service's own move has taken it.
// "\"a.txt\" was copied to Dropbox, but the folder chosen for it could not be checked afterwards." and
// the cause on a line of its own.
AlertText arrivedUncheckedAlert(std::string_view name, Storage source, Storage destination, bool move, bool sourceKept,
                                const platform::foundation::Error& cause);
