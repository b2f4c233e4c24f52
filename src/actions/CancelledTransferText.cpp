#include "actions/CancelledTransferText.h"

std::string arrivedWhere(Storage storage) {
    switch (storage) {
        case Storage::Device: return "on the device";
        case Storage::Dropbox: return "in Dropbox";
        case Storage::SkyDrive: return "in SkyDrive";
        case Storage::GoogleDrive: return "in Google Drive";
    }
    return {};
}

std::string cancelledTransferText(bool move, Storage destination, const std::string& name, CancelledTransferLeft left) {
    const std::string unanswered = ": the answer had not come when the transfer was cancelled";
    switch (left) {
        case CancelledTransferLeft::Nothing:
            return move ? "Move cancelled: nothing was moved." : "Copy cancelled: nothing was copied.";
        case CancelledTransferLeft::Arrived: return name + " had already arrived " + arrivedWhere(destination) + ".";
        case CancelledTransferLeft::Unanswered:
            return name + " may have arrived " + arrivedWhere(destination) + unanswered + (move ? "; its source was kept." : ".");
        case CancelledTransferLeft::MovedUnanswered: return name + " may have been moved " + arrivedWhere(destination) + unanswered + ".";
    }
    return {};
}
