#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "state/FileAddress.h"
#include "state/Storage.h"

// A move between two storages, kept in the application home from before its item goes until its source
// has been removed (or the move has ended otherwise), so that a run stopped in the middle (Ctrl-C, a
// kill, a power cut) is explained at the next start: where the item is now, in both places or only in
// its new one with what was not yet removed still in its old place. A file's copy between two storages
// is kept the same way while it is on its way, so that a stop is told too. The start only tells it,
// from what it finds in both places then; nothing is lost by leaving it. Each record is one small
// file, written whole or not at all.
struct MovedSourceRecord {
    // Records written before copies were kept have none, and read as moves.
    enum class Kind { Move, Copy };
    // Sending: the file is on its way, and its source untouched. Arrived: the item stands whole where
    // it was moved to, and its source is going. Records written before the sending was kept have no
    // step, and were written only once the item had arrived.
    enum class Step { Sending, Arrived };

    std::string tag;
    // The moved item's name, where it came from and where it went.
    std::string name;
    Storage from = Storage::Device;
    Storage to = Storage::Device;
    // Records written before files were told apart have none, and read as folders.
    bool isFolder = true;
    Step step = Step::Arrived;
    Kind kind = Kind::Move;
    // Where the item was (its folder, name and, on SkyDrive and Google Drive, identifier), and where it
    // goes under which name, by which the start looks what stands in each place; none in records
    // written before they were kept, or where the look could not tell (what goes to a name that stood
    // there before, in one step of the destination's own).
    std::optional<FileAddress> source;
    std::optional<FileAddress> arrival;
    // What the run had learnt of the item before its source went, which its answer, cut off by a stop,
    // never told: the old item a replace kept beside it under a name of its own. The start says it too.
    std::vector<std::string> told;
};

class MovedSourceJournal {
public:
    // Writes (or rewrites) the record (its tag one of ReplaceJournal::freshTag()'s); an Error when the
    // home can't take it.
    static platform::foundation::Status record(const MovedSourceRecord& record);
    static void forget(const std::string& tag);
    // Every record left, in no particular order; unreadable ones are skipped and logged.
    static std::vector<MovedSourceRecord> pending();
    static std::filesystem::path folder();
};
