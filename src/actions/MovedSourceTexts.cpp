#include "actions/MovedSourceTexts.h"

namespace {

// What the move left in its old place, and what may be in its new one.
std::string leftInOldPlace(const MovedSourceRecord& record) {
    if (record.step == MovedSourceRecord::Step::Sending) {
        if (record.from == record.to) return "it is still in its old place, and may be in its new one too.";
        return "it is still in its old place on " + sourcePlaceName(record.from) + ", and may be on " +
               placeName(record.to) + " too.";
    }
    // A removal whose answer never came may have been done all the same.
    return std::string(record.isFolder ? "some of it is still" : "it may still be") +
           " in its old place on " + sourcePlaceName(record.from) + ", as a copy.";
}

std::string moveEndedText(const MovedSourceRecord& record, const std::string& how) {
    const bool sending = record.step == MovedSourceRecord::Step::Sending;
    return "Moving \"" + record.name + "\" to " + placeName(record.to) + " was " + how +
           (sending ? " before it was known to have arrived; " : " after it had arrived whole; ") +
           leftInOldPlace(record);
}

}  // namespace

std::string placeName(Storage storage) { return std::string(traits(storage).place); }

std::string sourcePlaceName(Storage storage) { return storage == Storage::Device ? "this device" : placeName(storage); }

std::string stoppedMoveText(const MovedSourceRecord& record) { return moveEndedText(record, "stopped"); }

std::string cancelledMoveText(const MovedSourceRecord& record) {
    if (record.step == MovedSourceRecord::Step::Sending) return {};
    return moveEndedText(record, "cancelled");
}

std::string sourceStillThereText(const std::string& name, std::optional<Storage> from) {
    return "The moved \"" + name + "\" is still in its old place" +
           (from ? " on " + sourcePlaceName(*from) : std::string()) + " too, as a copy.";
}
