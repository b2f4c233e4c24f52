/*
 * Words what became of a move or copy that was cut short, from its record and from what a look
 * found at the old and new places. A stopped copy has a text of its own; a stopped move is worded
 * by the step it had reached, either still sending or already removing its source. A cancelled
 * move shares the opening and the removal wording with a stopped one. A place that could not be
 * looked at is told with "may", never as a fact.
 */
#include "actions/MovedSourceTexts.h"

namespace {

// `left` goes on after the semicolon, so it must start in lower case and bring its own full stop.
std::string moveEndedText(const MovedSourceRecord& record, const std::string& how, const std::string& left) {
    const bool sending = record.step == MovedSourceRecord::Step::Sending;
    return "Moving \"" + record.name + "\" to " + placeName(record.to) + " was " + how +
           (sending ? " before it was known to have arrived; " : " after it had arrived whole; ") + left;
}

// The storage is named only when the two ends differ: a move within Dropbox says "in its old
// place", one from the device to Dropbox "in its old place on this device".
std::string oldPlace(const MovedSourceRecord& record) {
    return record.from == record.to ? "in its old place" : "in its old place on " + sourcePlaceName(record.from);
}

// "in its new one" leans on the words "old place" earlier in the sentence, so this has to follow
// oldPlace.
std::string newPlace(const MovedSourceRecord& record) {
    return record.from == record.to ? "in its new one" : "on " + placeName(record.to);
}

// A move stopped on its way, as the start found both places. Its source is untouched then, a folder
// emptied since by the person included.
std::string foundOnTheWay(const MovedSourceRecord& record, Standing source, Standing arrival) {
    if (source == Standing::Emptied) source = Standing::Stands;
    // The joining words below hang on this. Standing in both places gives "it is still in its old
    // place, and is in its new one too."; gone from both gives "it is no longer in its old place,
    // nor in its new one."
    const bool inOld = source == Standing::Stands;
    std::string told = source == Standing::Unknown ? "it may still be " + oldPlace(record)
                                                   : (inOld ? "it is still " : "it is no longer ") + oldPlace(record);
    switch (arrival) {
        case Standing::Stands:
        case Standing::Emptied: return told + ", and is " + newPlace(record) + (inOld ? " too." : ".");
        case Standing::Gone: return told + (inOld ? ", and is not " : ", nor ") + newPlace(record) + ".";
        case Standing::Unknown: break;
    }
    return told + ", and may be " + newPlace(record) + (inOld ? " too." : ".");
}

// A move stopped or cancelled while its source was removed, as a look found the old place: what stands
// there is what the removal had not yet taken (the person may have taken the rest meanwhile); a folder
// whose files had all gone is no copy.
std::string foundWhileRemoving(const MovedSourceRecord& record, Standing source) {
    // A folder can be partly removed, so its texts speak of "some of it" or "nothing of it", while
    // a file is there or not. "as a copy" holds because the item had arrived before the removal
    // began.
    switch (source) {
        case Standing::Stands:
            return std::string(record.isFolder ? "some of it is still " : "it is still ") + oldPlace(record) + ", as a copy.";
        case Standing::Emptied: return "only its emptied folder is still " + oldPlace(record) + ".";
        case Standing::Gone: return std::string(record.isFolder ? "nothing of it is left " : "it is no longer ") + oldPlace(record) + ".";
        case Standing::Unknown: break;
    }
    return std::string(record.isFolder ? "some of it may still be " : "it may still be ") + oldPlace(record) + ", as a copy.";
}

// A copy stopped on its way, as the start found its destination.
std::string foundCopying(const MovedSourceRecord& record, Standing arrival) {
    std::string told = "Copying \"" + record.name + "\" to " + placeName(record.to) + " was stopped before it was known to have arrived; ";
    // With no arrival recorded, what the look found is not consulted: the text says only that one
    // of the two files is there.
    if (!record.arrival) return told + "either the old \"" + record.name + "\" or the new one is there, whole.";
    switch (arrival) {
        case Standing::Stands:
        case Standing::Emptied: return told + "it is there now.";
        case Standing::Gone: return told + "it is not there.";
        case Standing::Unknown: break;
    }
    return told + "it may be there.";
}

}  // namespace

std::string placeName(Storage storage) { return std::string(traits(storage).place); }

std::string sourcePlaceName(Storage storage) { return storage == Storage::Device ? "this device" : placeName(storage); }

std::string stoppedTransferText(const MovedSourceRecord& record, Standing source, Standing arrival) {
    // A copy's text ends here: `source` plays no part in it, and the record's `told` lines are not
    // added.
    if (record.kind == MovedSourceRecord::Kind::Copy) return foundCopying(record, arrival);
    std::string told = moveEndedText(record, "stopped",
                                     record.step == MovedSourceRecord::Step::Sending ? foundOnTheWay(record, source, arrival)
                                                                                     : foundWhileRemoving(record, source));
    for (const auto& line : record.told) told += " " + line;
    return told;
}

std::string cancelledMoveText(const MovedSourceRecord& record, Standing source) {
    if (record.step == MovedSourceRecord::Step::Sending) return {};
    return moveEndedText(record, "cancelled", foundWhileRemoving(record, source));
}

std::string sourceFoundText(const std::string& name, std::optional<Storage> from, Standing source) {
    // Unlike the function of the same name, which this local hides, it names the storage whenever
    // it is known. For "a.txt" still standing on the device the text is: The moved "a.txt" is
    // still in its old place on this device too, as a copy.
    const std::string oldPlace = "in its old place" + (from ? " on " + sourcePlaceName(*from) : std::string());
    switch (source) {
        case Standing::Stands: return "The moved \"" + name + "\" is still " + oldPlace + " too, as a copy.";
        case Standing::Emptied: return "Only the emptied folder of the moved \"" + name + "\" is still " + oldPlace + ".";
        case Standing::Gone: return "The moved \"" + name + "\" is no longer " + oldPlace + ".";
        case Standing::Unknown: break;
    }
    return "The moved \"" + name + "\" may still be " + oldPlace + " too, as a copy.";
}
