/*
 * Finds out where items stand by listing the parent folder of each one that has an address,
 * picking the item out of the entries, and walking a matched folder until a file turns up. One
 * shared Look holds the answers, the count of looks still open and the callback; the listing
 * closures share it, which keeps it alive between answers. Each way through an item's listing ends
 * in one call of answered(), and the last call hands the whole list over.
 */
#include "actions/ItemStanding.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "actions/FolderAddress.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/NameFolding.h"

namespace {

// An item with an identifier is matched by that alone, so it is found under a new name too, and
// another item that has taken its old name is not mistaken for it.
bool isTheItem(const FileAddress& item, const StorageRequests::Entry& entry) {
    if (!item.itemId.empty()) return entry.id == item.itemId;
    if (traits(item.storage).foldsCase) return platform::foundation::foldedName(entry.name) == platform::foundation::foldedName(item.name);
    return entry.name == item.name;
}

struct Look {
    std::shared_ptr<StorageRequests> requests = StorageRequests::create();
    std::vector<Standing> found;
    std::size_t left = 0;
    StandingsLooked looked;

    void answered() {
        // The callback is taken out of the Look before it runs, so the Look keeps no hold on what
        // it captured.
        if (--left == 0) std::exchange(looked, nullptr)(std::move(found));
    }
};

// The folder a listing of `parent` gave as `entry`.
FolderAddress folderOf(const FolderAddress& parent, const StorageRequests::Entry& entry) {
    if (!traits(parent.storage).namesByPath) return {parent.storage, entry.id};
    // Folder "a" with entry "b" gives "a/b"; below the root, whose folder is empty, it is "b"
    // alone.
    return {parent.storage, parent.folder.empty() ? entry.name : parent.folder + "/" + entry.name};
}

// Whether `folders` (and the folders below them) hold a file, one listing at a time, stopping at the
// first file found; none when one could not be read.
void holdsAFile(const std::shared_ptr<Look>& look, std::vector<FolderAddress> folders, std::function<void(std::optional<bool>)> told) {
    if (folders.empty()) return told(false);
    const FolderAddress folder = folders.back();
    folders.pop_back();
    look->requests->list(folder, [look, folder, folders = std::move(folders), told = std::move(told)](
                                     platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) mutable {
        if (!listed.ok()) return told(std::nullopt);
        // `folders` works as a stack of what is still to be read: subfolders go on its back and
        // the next round takes the last one. A file ends the walk at once, with folders still
        // unread.
        for (const auto& entry : listed.value()) {
            if (!entry.isFolder) return told(true);
            folders.push_back(folderOf(folder, entry));
        }
        holdsAFile(look, std::move(folders), std::move(told));
    });
}

}  // namespace

void lookWhereItemsStand(std::vector<std::optional<FileAddress>> items, StandingsLooked looked) {
    auto look = std::make_shared<Look>();
    look->found.assign(items.size(), Standing::Unknown);
    look->looked = std::move(looked);
    // One more than the listings, let go of below: an answer that comes at once never ends the look early.
    look->left = 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        ++look->left;
        const FileAddress item = *items[i];
        const FolderAddress parent{item.storage, item.folder};
        look->requests->list(parent, [look, i, item, parent](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
            if (!listed.ok()) return look->answered();
            const auto found = std::find_if(listed.value().begin(), listed.value().end(),
                                            [&](const StorageRequests::Entry& entry) { return isTheItem(item, entry); });
            // Stands is written before a folder is looked into, so the walk below has to change it
            // only when no file was found or a listing failed.
            look->found[i] = found == listed.value().end() ? Standing::Gone : Standing::Stands;
            if (found == listed.value().end() || !found->isFolder) return look->answered();
            holdsAFile(look, {folderOf(parent, *found)}, [look, i](std::optional<bool> holds) {
                if (!holds) look->found[i] = Standing::Unknown;
                else if (!*holds) look->found[i] = Standing::Emptied;
                look->answered();
            });
        });
    }
    // Gives up the extra count taken at the start. With no addresses at all it goes from 1 to 0
    // here, and `looked` runs before this function returns.
    look->answered();
}
