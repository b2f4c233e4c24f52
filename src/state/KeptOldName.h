#pragma once

#include <string>

// The name an old item kept beside its replacement takes, in the person's words: "report (old).txt"
// for a file (its extension kept), "B (old)" for a folder, "B (old 2)", "B (old 3)"... for number 2,
// 3... when the first is held. Never longer than a name may be: a long name gives up the end of its
// own part, never the mark or the extension.
std::string keptOldName(const std::string& name, bool isFolder, int number = 1);
