#include "actions/ProgramsOwnItems.h"

#include <algorithm>
#include <filesystem>

#include "services/SyncPaths.h"
#include "state/Storage.h"

namespace {

// Where an item stands, in the one form its storage tells places apart by: a path below the storage's
// root (as the service matches it where it folds case and accent form), or a cloud folder's identifier
// with the name.
std::string placeOf(Storage storage, const std::string& folder, const std::string& name) {
    if (!traits(storage).namesByPath) return folder + "\n" + name;
    const std::string path = std::filesystem::path(dropboxPathOf(folder, name)).lexically_normal().generic_string();
    return traits(storage).foldsCase ? sync_paths::keyOf(path) : path;
}

// An identifier the record and the listing both know must be the same one; where either has none, the
// record's place and name are what it knows of the item.
bool sameIdentity(const std::string& recorded, const std::string& listed) {
    return recorded.empty() || listed.empty() || recorded == listed;
}

bool holdsScratchItem(const ReplaceRecord& record, Storage storage, const std::string& place, const std::string& id) {
    if (record.storage != storage) return false;
    const bool aside = record.old && placeOf(storage, record.folder, record.asideName()) == place &&
                       sameIdentity(record.old->id, id);
    const bool arriving = placeOf(storage, record.folder, record.arrivingName()) == place && sameIdentity(record.arrivingId, id);
    return aside || arriving;
}

}  // namespace

ProgramsOwnItems ProgramsOwnItems::recorded() { return {ReplaceJournal::pending(), SyncAsideJournal::pending()}; }

bool isProgramsOwn(const ProgramsOwnItems& own, const FolderAddress& folder, const std::string& name, const std::string& id) {
    const std::string place = placeOf(folder.storage, folder.folder, name);
    const auto scratch = [&](const ReplaceRecord& record) { return holdsScratchItem(record, folder.storage, place, id); };
    if (std::any_of(own.replaces.begin(), own.replaces.end(), scratch)) return true;
    if (folder.storage != Storage::Dropbox) return false;
    // A folder the sync set aside is known by its id wherever a move took it; by its place only to a
    // listing that gives no id.
    return std::any_of(own.syncAsides.begin(), own.syncAsides.end(), [&](const SyncAsideRecord& record) {
        if (!record.id.empty() && record.id == id) return true;
        return sync_paths::keyOf(record.aside) == place && sameIdentity(record.id, id);
    });
}
