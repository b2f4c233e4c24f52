#pragma once

#include <functional>
#include <string>

// The start's look at replaces that a stopped run left in the middle (ReplaceJournal), and at folders
// it was copying where nothing had their name: each destination is settled, undone where the new item
// may be partial, finished where it was complete (a folder with no old item only while its name is free;
// a first sync's folder is then attached to its Dropbox folder; an unzip into a folder that stands has
// all of its archive's tree in place, or none), and the person is told once, in one
// message, what was done (a moved item put in place, and whether its source is still in its old
// place), and of each move stopped on its way or while it removed its source, and each file's copy
// stopped on its way (MovedSourceJournal), which are only told: each place is said to hold the item,
// or not, as the start finds it once every replace is settled. A replace whose folder can't be reached
// now (a cloud not signed in, no network) keeps its record for the next start, and the person is told
// why it was not put right. A folder of the program's own that a clean-up had set aside on its way out
// goes back first, so that the work it belongs to finds it where it made it, takes it away and tells
// what that work was. Main run loop only; the settling holds itself until the last answer.
class InterruptedReplaces {
public:
    using Tell = std::function<void(const std::string& message)>;
    // `tell` runs once, after the last replace answered, and only when there is something to say.
    static void settle(Tell tell);
};
