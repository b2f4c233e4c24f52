#include "transfer/CancelledRunReport.h"

#include <algorithm>

namespace cancelled_run {

namespace {

// Whether `now` is the very item `was` stood for. A device item by its inode (and, for a file, its
// size and time); a Dropbox item by its identifier and revision, as a file replaced there keeps its
// identifier; SkyDrive and Google Drive give a replacing file an identifier of its own, while a put
// back one keeps its own (its version tag may change with the name it had for a while).
bool sameItem(Storage storage, const StorageRequests::Entry& was, const StorageRequests::Entry& now) {
    if (was.isFolder != now.isFolder) return false;
    switch (storage) {
        case Storage::Device: return was.device && now.device && was.device->isSameItem(*now.device);
        case Storage::Dropbox: return was.id == now.id && was.revision == now.revision;
        case Storage::SkyDrive:
        case Storage::GoogleDrive: return was.id == now.id;
    }
    return false;
}

std::string where(Storage storage) {
    switch (storage) {
        case Storage::Device: return "on the device";
        case Storage::Dropbox: return "in Dropbox";
        case Storage::SkyDrive: return "in SkyDrive";
        case Storage::GoogleDrive: return "in Google Drive";
    }
    return {};
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

Arrivals arrivedItems(Storage destination, const std::vector<StorageRequests::Entry>& before,
                      const std::vector<StorageRequests::Entry>& after, const std::vector<std::string>& names,
                      const RunRecord& run) {
    const auto among = [](const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    Arrivals arrivals;
    for (const auto& name : names) {
        bool ours = false;
        bool unknown = false;
        for (const StorageRequests::Entry& now : after) {
            if (now.name != name) continue;
            const bool stoodBefore = std::any_of(before.begin(), before.end(), [&](const StorageRequests::Entry& was) {
                return was.name == name && sameItem(destination, was, now);
            });
            if (stoodBefore || among(run.keptForOthers, now.name)) continue;
            const auto sent = run.sentContentHashes.find(name);
            const bool sentBytes = sent != run.sentContentHashes.end() && !sent->second.empty() && now.contentHash == sent->second;
            if (destination == Storage::Device || among(run.storedIds, now.id) || among(run.answered, name) || sentBytes)
                ours = true;
            else if (among(run.unanswered, name)) unknown = true;
        }
        if (ours) arrivals.arrived.push_back(name);
        else if (unknown) arrivals.mayHaveArrived.push_back(name);
    }
    return arrivals;
}

std::string message(bool move, Storage destination, const Arrivals& arrivals) {
    if (arrivals.arrived.empty() && arrivals.mayHaveArrived.empty())
        return move ? "Move cancelled: nothing was moved." : "Copy cancelled: nothing was copied.";
    std::string text;
    if (!arrivals.arrived.empty()) text = joined(arrivals.arrived) + " had already arrived " + where(destination) + ".";
    if (!arrivals.mayHaveArrived.empty()) {
        text += (text.empty() ? "" : " ") + joined(arrivals.mayHaveArrived) + " may have arrived " + where(destination) +
                ": the answer had not come when the transfer was cancelled" +
                (move ? (arrivals.mayHaveArrived.size() == 1 ? "; its source was kept." : "; their sources were kept.") : ".");
    }
    return text;
}

std::string unknownArrivalMessage(bool move, Storage destination) {
    return std::string(move ? "Move" : "Copy") + " cancelled: what had arrived " + where(destination) +
           " could not be read. Open the folder to see it.";
}

}  // namespace cancelled_run
