#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

// A synced Dropbox folder the sync moved aside to delete it, kept in the application home from before the
// move until the folder is deleted or back under a name of the person's. A run stopped in between (a kill,
// a Cancel, a failure) leaves the record, by which the pair's next run, turning its sync off, or the next
// start settles the folder: from what the record says was synced in it, never from the name it stands under.
// Each record is one small file, written whole or not at all.
struct SyncAsideRecord {
    std::string tag;
    // The pair's Dropbox folder, the folder as it was named before the move and where it stands aside,
    // all whole Dropbox paths as the service spells them.
    std::string pairFolder;
    std::string original;
    std::string aside;
    // Dropbox's id of the folder, which a move keeps; empty until the move's answer gave it.
    std::string id;
    // What the pair's status held of the folder's content as the move was sent, by key below the folder:
    // each file's revision, and the folders. Anything else in it arrived later, and is the person's.
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    // The name it is being put back under, recorded before that move is sent.
    std::string puttingBackTo;
};

class SyncAsideJournal {
public:
    static std::string freshTag();
    static platform::foundation::Status record(const SyncAsideRecord& record);
    static void forget(const std::string& tag);
    // Every record left, in no particular order; unreadable ones are skipped and logged.
    static std::vector<SyncAsideRecord> pending();
    // The records of folders aside at or below a Dropbox folder (a pair's, say), by the aside's path.
    static std::vector<SyncAsideRecord> pendingBelow(const std::string& dropboxFolder);
    // The records a pair's runs left, by the pair's Dropbox folder.
    static std::vector<SyncAsideRecord> pendingOfPair(const std::string& pairFolder);
    static std::optional<SyncAsideRecord> recordTagged(const std::string& tag);
    // Forgets every record of the folder with Dropbox's id `id`: it is back under a name of the person's.
    static void forgetId(const std::string& id);
    static std::filesystem::path folder();
};
