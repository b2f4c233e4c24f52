#pragma once

#include <string>

#include "state/Storage.h"

// What a Cancel of the file actions' one copy or move says, from how far the run had come when it was
// cancelled: in the words a run of many items says for each of its own.
enum class CancelledTransferLeft {
    // Nothing had gone that could make the file there.
    Nothing,
    // The file's last bytes, or the service's own copy or move, had gone out and the answer had not
    // come: the file may stand there.
    Unanswered,
    // A service's own move within one storage had been asked and had not answered: the file may be in
    // its new place and no longer in its old one.
    MovedUnanswered,
    // The destination had answered that the file stands there.
    Arrived,
};

// Where an item arrived, as the Cancel's words say it: "on the device", "in Dropbox".
std::string arrivedWhere(Storage storage);

// "Copy cancelled: nothing was copied.", "a.txt had already arrived in Dropbox." or "a.txt may have
// arrived in Dropbox: the answer had not come when the transfer was cancelled." (for a move: "; its
// source was kept."), or "a.txt may have been moved in Dropbox: the answer had not come ...".
std::string cancelledTransferText(bool move, Storage destination, const std::string& name, CancelledTransferLeft left);
