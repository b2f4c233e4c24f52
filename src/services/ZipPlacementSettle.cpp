/*
 * Finishes or undoes each zip placement still on record, then reports the outcomes in one message.
 * What stands under the archive's name decides whether the placement counts as done;
 * settleSetAside acts on that verdict, and the text is worded from its answer. The records are
 * forgotten only after the message is handed over, so a stop before that leaves them for the next
 * start.
 */
#include "services/ZipPlacementSettle.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/PathSafety.h"
#include "services/ZipArchivePlacement.h"
#include "services/ZipKeptText.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using platform::foundation::displayableName;

namespace {

std::string quoted(const std::string& name) { return "\"" + displayableName(name) + "\""; }

// What the person reads of one placement, from a look at what stands now.
std::string settledText(const ZipPlacementRecord& record, bool named, const std::vector<std::string>& kept) {
    const std::string keptText = kept.empty() ? "" : " " + keptBesideText(kept, named);
    // The placement had ended; only its telling was cut off.
    if (record.placed) return (named ? displayableName(record.name) + " was made." : "The zip could not be made.") + keptText;
    const std::string stopped = "Zipping " + quoted(record.zipped()) + " was stopped ";
    if (named) return stopped + "after it was complete; " + quoted(record.name) + " now stands under its name." + keptText;
    // Looked up after settleSetAside has run, so an item it put back under the name counts as
    // standing.
    const bool nameStands = DeviceItemState::of(platform::foundation::AppHome::current().documents() / record.folder / record.name).has_value();
    if (!kept.empty() || !nameStands) return stopped + "before it was complete; no archive was made." + keptText;
    return stopped + "before it was complete; no archive was made, and " + quoted(record.name) + " stands as it was.";
}

}  // namespace

void settleInterruptedZipPlacements(const std::function<void(const std::string& message)>& tell) {
    const auto records = ZipPlacementJournal::pending();
    std::string told;
    for (const auto& record : records) {
        const fs::path archive = platform::foundation::AppHome::current().documents() / record.folder / record.name;
        const auto standing = DeviceItemState::of(archive);
        // Something standing under the name is not enough: it must be the recorded archive itself,
        // or the set-aside item it may replace would be removed with no archive in its place.
        const bool named = standing && record.archive.isSameItem(*standing);
        const auto kept = settleSetAside(record, named);
        // A placement that had ended and kept nothing (what it kept went meanwhile) has nothing to tell.
        if (!record.placed || !kept.empty()) told += (told.empty() ? "" : "\n\n") + settledText(record, named, kept);
    }
    if (!told.empty()) tell(told);
    for (const auto& record : records) ZipPlacementJournal::forget(record.tag);
}
