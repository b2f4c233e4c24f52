#pragma once

#include <cstddef>
#include <string>

#include "actions/FailureWords.h"
#include "state/Storage.h"
#include "transfer/TransferRun.h"


// What the transfer destination screen tells the person when a run stops: the words the screen uses
// for that pair of storages, and, when the run carried several items or the failure was a file inside
// a folder, the name it stopped at once after them. A pure function of the run's answer, so the words
// are the same wherever the run stopped.
AlertText transferFailureAlert(Storage source, Storage destination, TransferRun::Kind kind,
                               const TransferRun::Outcome& outcome, std::size_t itemCount, const std::string& onlyItemName);
