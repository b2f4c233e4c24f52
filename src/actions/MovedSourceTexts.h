#pragma once

#include <optional>
#include <string>

#include "state/MovedSourceJournal.h"
#include "state/Storage.h"

// Where a move stopped or cancelled part-way left its item, in the words the person reads: at the next
// start for a stop, in the run's answer for a Cancel.

// A storage as a place a message names: "the device", "Dropbox", "SkyDrive", "Google Drive".
std::string placeName(Storage storage);
// Where something came from: the device the person holds is "this device".
std::string sourcePlaceName(Storage storage);
// The next start's word on a move that a stop left part-way, as its record tells it.
std::string stoppedMoveText(const MovedSourceRecord& record);
// The run's word on a move that Cancel cut short once its item had arrived; empty while it was still
// on its way, as its source then stays whole and nothing counts as arrived.
std::string cancelledMoveText(const MovedSourceRecord& record);
// Said after a moved item that a replace or a scratch name put in place once whole, when that step
// was stopped: its source, removed only after that, is all still in its old place (on `from`, when
// known).
std::string sourceStillThereText(const std::string& name, std::optional<Storage> from);
