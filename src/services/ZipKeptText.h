#pragma once

#include <string>
#include <vector>

// What the person reads of the items a zip kept beside its archive rather than replace them
// (ArchivePlacing::othersKeptAs), by the names they are kept under. With the archive made: 'The item
// that had its name was not the file the folder's listing showed, so it was kept beside it as
// "notes.txt (old).zip".' With none made, the item that could not go back under its name: 'The item
// that had its name is kept as "notes.txt (old).zip".'
std::string keptBesideText(const std::vector<std::string>& keptAs, bool archiveMade);
