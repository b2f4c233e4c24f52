#pragma once

#include <optional>
#include <string>

#include "actions/ItemStanding.h"
#include "state/MovedSourceJournal.h"
#include "state/Storage.h"

// Where a move stopped or cancelled part-way left its item, in the words the person reads: at the next
// start for a stop, in the run's answer for a Cancel.

// A storage as a place a message names: "the device", "Dropbox", "SkyDrive", "Google Drive".
std::string placeName(Storage storage);
// Where something came from: the device the person holds is "this device".
std::string sourcePlaceName(Storage storage);
// The next start's word on a move or a file's copy that a stop left part-way, as its record tells it
// and as the start found its old place (`source`) and its new one (`arrival`): a place is said to hold
// it, or not, only as found; where it could not be looked at, it may. What the run had learnt of it and
// never told (the old item kept aside) follows.
std::string stoppedTransferText(const MovedSourceRecord& record, Standing source, Standing arrival);
// The run's word on a move that Cancel cut short once its item had arrived, as a look then found its
// old place (`source`); empty while it was still on its way, as its source then stays whole and nothing
// counts as arrived.
std::string cancelledMoveText(const MovedSourceRecord& record, Standing source);
// Said after a moved item that a replace or a scratch name put in place once whole, when that step
// was stopped: its source, removed only after that, is still in its old place (on `from`, when known)
// as the start found it there, or no longer.
std::string sourceFoundText(const std::string& name, std::optional<Storage> from, Standing source);
