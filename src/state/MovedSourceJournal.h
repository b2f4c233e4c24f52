#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "state/Storage.h"

// A move's removal of its source, kept in the application home from just before it begins until it
// has ended, so that a run stopped outright in the middle (a kill, a power cut) is explained at the
// next start: the item stands whole where it was moved to, and what was not yet removed is still in
// its old place. The start only tells it; what is left there may have changed since, and nothing is
// lost by leaving it. Each record is one small file, written whole or not at all.
struct MovedSourceRecord {
    std::string tag;
    // The moved item's name, where it came from and where it went.
    std::string name;
    Storage from = Storage::Device;
    Storage to = Storage::Device;
};

class MovedSourceJournal {
public:
    // Writes the record (its tag one of ReplaceJournal::freshTag()'s); an Error when the home can't take it.
    static platform::foundation::Status record(const MovedSourceRecord& record);
    static void forget(const std::string& tag);
    // Every record left, in no particular order; unreadable ones are skipped and logged.
    static std::vector<MovedSourceRecord> pending();
    static std::filesystem::path folder();
};
