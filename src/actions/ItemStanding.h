#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "state/FileAddress.h"

// What a look found of an item where a record says it lies: there, not there, or not known (its folder
// could not be read now: a cloud not signed in, no network, the folder itself gone). A folder that
// stands holding no file at all, only empty folders or nothing, is Emptied: what a move's removal of
// its source leaves until its last folders go.
enum class Standing { Stands, Gone, Unknown, Emptied };

using StandingsLooked = std::function<void(std::vector<Standing>)>;
// Looks whether each item stands where its address says: its folder is listed, and the item found
// there by its identifier where it has one (SkyDrive, Google Drive), else by its name as the storage
// compares names; a folder found is looked into for a file, as deep as it goes. `looked` runs once
// with one answer an item, in order: Unknown for an item with no address. Main run loop only; the look holds itself until its last listing has answered.
void lookWhereItemsStand(std::vector<std::optional<FileAddress>> items, StandingsLooked looked);
