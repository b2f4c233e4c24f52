#pragma once

#include <string>
#include <string_view>

#include "actions/FolderAddress.h"
#include "state/ListedItem.h"
#include "state/ListedItemText.h"

// "The folder chosen for a.txt was removed after it was listed, so a.txt was not moved.": a move
// refused as its destination went after the person chose it.
std::string destinationGoneText(std::string_view name);
// A folder chosen from a listing that no longer stands as chosen, before anything was written into it.
std::string chosenFolderChangedText();

// When a transfer found the folder chosen no longer standing as listed: before anything was sent;
// once something of the item may have gone there (on Dropbox into a folder made again at the old
// path, on Google Drive into the trash); or once the service's own move had taken the item there.
enum class DestinationChange { BeforeSending, OnceSent, OnceMovedThere };
// "\"a.txt\" was not moved: the folder it was going into was moved, renamed or deleted on Dropbox
// meanwhile, ..."
std::string destinationChangedText(std::string_view name, bool moved, Storage storage, DestinationChange when);
