/*
 * Builds the sentences that tell a person the folder chosen for an item has gone or changed. The
 * longest joins a clause about the folder, worded by the storage's traits, to an ending picked by
 * when the change was found.
 */
#include "actions/ListedChangeTexts.h"

#include "platform/foundation/PathSafety.h"

namespace {

// A name in quotes, so that a name of common words ("Gone", "my notes") reads as one.
std::string quoted(std::string_view name) { return "\"" + platform::foundation::displayableName(name) + "\""; }

}  // namespace

std::string destinationGoneText(std::string_view name) {
    const std::string shown = quoted(name);
    return "The folder chosen for " + shown + " was removed after it was listed, so " + shown + " was not moved.";
}

// Starts in lower case and has no full stop, unlike the other two texts, so it reads as a clause
// within a longer sentence.
std::string chosenFolderChangedText() {
    return "the folder chosen was moved, renamed, trashed or deleted after it was listed";
}

std::string destinationChangedText(std::string_view name, bool moved, Storage storage, DestinationChange when) {
    const bool trashes = traits(storage).trashesRemovals;
    const std::string shown = quoted(name);
    // This clause stands in the middle of each sentence below, so it carries no capital and no
    // full stop.
    const std::string changed = std::string("the folder it was going into was ") +
                                (trashes ? "put in the trash or deleted" : "moved, renamed or deleted") + " on " +
                                std::string(traits(storage).place);
    switch (when) {
        case DestinationChange::BeforeSending:
            return shown + " was not " + (moved ? "moved" : "copied") + ": " + changed + " after it was listed.";
        case DestinationChange::OnceSent:
            return shown + " was not " + (moved ? "moved" : "copied") + ": " + changed + " meanwhile, so what arrived may lie " +
                   (trashes ? "in the trash" : "elsewhere") + " or be gone.";
        // The service has already moved the item, so `moved` is not consulted and the verb is
        // fixed.
        case DestinationChange::OnceMovedThere:
            return shown + " was moved, but " + changed + " meanwhile, so it may lie " +
                   (trashes ? "in the trash" : "in a folder of the old name made again there") + ".";
    }
    return {};
}
