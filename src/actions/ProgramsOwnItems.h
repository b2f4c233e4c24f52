#pragma once

#include <string>
#include <vector>

#include "actions/FolderAddress.h"
#include "services/SyncAsideJournal.h"
#include "state/ReplaceJournal.h"

// The items the program itself holds for a while beside the person's, under names of its own: a
// replace's old item stepped aside and its new item arriving ("NAME.replacing-TAG", "NAME.arriving-TAG"),
// and a synced Dropbox folder the sync moved aside to delete (".sync deleting NAME"). Anyone may give an
// item such a name; it is the program's only where a record the program keeps names it, in its folder,
// and by its identifier where both the record and the listing know one. The records as read once, for
// one listing.
struct ProgramsOwnItems {
    std::vector<ReplaceRecord> replaces;
    std::vector<SyncAsideRecord> syncAsides;

    static ProgramsOwnItems recorded();
};

// Whether the item `name` of `folder` (its identifier `id`, empty where the storage gives none) is one of
// `own`: listings, the destination chooser and folder copies pass over it, and over nothing else.
bool isProgramsOwn(const ProgramsOwnItems& own, const FolderAddress& folder, const std::string& name, const std::string& id);
