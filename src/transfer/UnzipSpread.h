#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "state/ReplaceJournal.h"

// The settle of an unzip into a folder that stands (ReplaceRecord::spreads): it brings that folder to
// hold either every item of the archive's top under its name or none of them, and nothing of the unzip
// under its scratch name. It touches only what its record knows: the scratch folder by its state, and
// each item it put in place by the state recorded once the tree was whole. An item that came in under
// one of their names meanwhile is never replaced: the unzip is taken back instead. Device only; it
// acts at once, on the main run loop. Once settled the record is forgotten; a step that fails keeps
// the record for the next start.
namespace unzip_spread {

enum class Way { Finish, TakeBack };

struct Outcome {
    // Whether the folder holds all of the archive's top items or none, and nothing of the unzip beside them.
    bool settled = false;
    // The way taken: a finish that meets a name taken meanwhile takes the unzip back.
    Way way = Way::TakeBack;
    // Whether anything was there to move or take away.
    bool changedAnything = false;
    // The name that came in meanwhile, for which the finish turned back.
    std::string nameTaken;
    // Why the folder refused an item its name, in the person's words ("\"a.txt\" could not take its
    // name: permission was refused"), for which the finish turned back.
    std::string refused;
    // What could not be done, in the person's words.
    std::vector<std::string> notes;
};

// The device folder the archive's tree is written into.
std::filesystem::path folderOf(const ReplaceRecord& record);
// The way a stopped unzip is settled at the next start: finished once its tree was whole, else taken back.
Way wayAfterStop(const ReplaceRecord& record);
Outcome settle(ReplaceRecord record, Way way);

}  // namespace unzip_spread
