#pragma once

#include <string>
#include <vector>

#include "state/UnzipRecords.h"

// What the person reads of an unzip into a folder that stands, one sentence each; the run's answer
// and the next start's use the same words. Paths are below the folder the archive's tree goes into.

// An item that stands where the archive has one of the other kind, found before anything was extracted.
struct UnzipItemInTheWay {
    enum class Kind { File, Folder, Link };
    std::string path;
    Kind kind = Kind::File;
    // What the archive has there: a folder (or something inside one), or a file.
    bool archiveHasFolder = false;
};
// '"c.txt" is a folder here, and the archive has a file of that name. Nothing of the archive was put
// in place. Rename or move it, then unzip again.' A link is named as one: nothing is written through it.
std::string itemsInTheWayText(const std::vector<UnzipItemInTheWay>& items);
// '"a.txt" was saved or changed since the folder was listed, so it was kept beside the new one as
// "a (old).txt".'
std::string keptBesideText(const std::vector<UnzipKeptFile>& kept);
// A take-back could not give the person's files their names back: another item has them now.
std::string keptWhileTakenBackText(const std::vector<UnzipKeptFile>& kept);
// 'What was saved or changed there since was left as it is: "sub/mine.txt".'
std::string leftStandingText(const std::vector<std::string>& paths);
// A settle that could not be done now, with why.
std::string notSettledText(const std::vector<std::string>& notes);
