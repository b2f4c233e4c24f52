#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"
#include "state/FileAddress.h"
#include "state/WrittenRecord.h"

// What a replace or an arrival writes below its item under a scratch name ("<name>.arriving-<tag>"),
// entry by entry, kept beside the replace's record in the application home:
// the record that item is removed by (RemovalGate, as a WrittenRecord) whenever it is put back, in the
// run or at the next start after a stop. Each entry is recorded before it is put there: a file by the
// state it has already (a link or a rename keeps every part of it), a folder first as one being made
// and then by its state once made; so a stop at any moment leaves nothing of the program's there that
// its record does not know. A cloud item is recorded as the service answered for it, before the run
// takes its next step (wroteInCloud): one the service made but whose answer a stop cut off is not the
// program's as far as its record knows, and stays. One line an entry, appended: a stop keeps every
// line written before it. The device's write steps ask here (StorageRequests' device arm, the sync's downloads); a replace's
// record opens its log when it is recorded (ReplaceJournal) and forgets it with itself. Main run loop.
class WrittenLog {
public:
    // From now on, what the write steps put at or below `top` is recorded under `tag`.
    static void begin(const std::string& tag, const std::filesystem::path& top);
    // Recording under `tag` ends, and what it recorded is forgotten.
    static void forget(const std::string& tag);

    // An item about to take `at` in the state it has now (`state`): recorded when `at` lies at or below
    // a log's top. An Error when the record can't be written: the write is not to be made then.
    static platform::foundation::Status willPlace(const std::filesystem::path& at,
                                                  const platform::foundation::DeviceItemState& state);
    // A folder about to be made at `at`, and then made.
    static platform::foundation::Status willMakeFolder(const std::filesystem::path& at);
    static void madeFolder(const std::filesystem::path& at);

    // The cloud item the service answered a write of the run recorded under `tag` with, at `path` below
    // its top ("" for the top itself): its identifier and version (a Dropbox rev, a SkyDrive eTag, a
    // Google Drive checksum; none for a folder). An Error when the record can't be written.
    static platform::foundation::Status wroteInCloud(const std::string& tag, const std::string& path, bool isFolder,
                                                     const std::string& id, const std::string& version);

    // A file about to be sent to `path` below the top of `tag`'s item (or a folder made there), before
    // its request goes, with the file it is sent from (none for a folder): a stop that cuts off its
    // answer leaves it among what was being sent.
    static platform::foundation::Status willSendInCloud(const std::string& tag, const std::string& path,
                                                        const std::optional<FileAddress>& from = std::nullopt);
    // Each path recorded as being sent under `tag` whose answer was never recorded, with the file it was
    // sent from: the service may have made an item there, which only its content (a folder: that it is
    // empty) tells from another's.
    static std::map<std::string, std::optional<FileAddress>> cutOff(const std::string& tag);

    // What was recorded under `tag`, rebuilt as the record of what the program wrote at `top` (the
    // item, under its scratch name or the name it took since).
    static WrittenRecord recorded(const std::string& tag, const FileAddress& top);
    // The record of the one item at `top` whose write the service answered with `id`: a file in the
    // version last recorded for it (a rename of the program's own that gave it a new one is recorded
    // after the write), a folder with what was written below it. None when no such write was answered.
    static std::optional<WrittenRecord> recordedItem(const std::string& tag, const FileAddress& top, const std::string& id);
};
