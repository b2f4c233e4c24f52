#pragma once

#include <map>
#include <string>

// What the person hears of the folders a stopped sync left aside on Dropbox, named by their Dropbox
// paths as the person knows them, never by the name they had aside.

// Folders put back beside their name, taken meanwhile: original -> now, one line each.
std::string putBackUnderAnotherNameText(const std::map<std::string, std::string>& putBack);
// A folder that could not be settled now, with the cause as a sentence.
std::string asideNotSettledText(const std::string& folder, const std::string& why);
// A folder a stopped sync of an earlier version was deleting, whose record cannot tell it from an item
// of the person's.
std::string asideLeftAsItIsText(const std::string& folder);
