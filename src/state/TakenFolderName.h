#pragma once

#include <string_view>

#include "state/ItemRecord.h"

// The create-folder prompts' duplicate test: true when a folder row of the listing (the value under
// "Folder%d" at its own position) has the name, case ignored. File rows never take part.
bool isFolderNameTaken(const ItemRecordList& listing, std::string_view name);
