#include "services/SyncedFolderNews.h"

#include <algorithm>

#include "services/SyncPaths.h"

using platform::clouds::dropbox::DBMetadata;

namespace {

// The names of a Dropbox path ("/Trip/Sub/a.txt") after its first `skipped` ones (1: "Sub", "a.txt").
std::vector<std::string> namesAfterTheFirst(const std::string& path, long skipped) {
    std::vector<std::string> names;
    for (std::size_t start = path.starts_with('/') ? 1 : 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        if (skipped > 0) --skipped;
        else names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The listing's items below the folder as the sync keys them, each named by its path on Dropbox; an
// item that cannot be placed below the folder is put in `unplaced`, since it could be anything.
SyncTree listedTreeBelow(const DBMetadata& listing, const std::string& folderKey, std::vector<std::string>& unplaced) {
    SyncTree tree;
    const auto folderDepth = std::count(folderKey.begin(), folderKey.end(), '/');
    for (const DBMetadata& entry : listing.contents()) {
        const std::string key = sync_paths::keyOf(entry.pathLower().empty() ? entry.path() : entry.pathLower());
        if (key == folderKey) continue;
        if (!sync_paths::isBelow(key, folderKey)) {
            unplaced.push_back(entry.path());
            continue;
        }
        // Hidden when any name below the folder is: the sync never records what such a folder holds.
        const auto names = namesAfterTheFirst(entry.path(), folderDepth);
        const bool hidden = std::any_of(names.begin(), names.end(), sync_paths::isHiddenName);
        const SyncItem item{entry.path(), entry.lastModifiedDate(), static_cast<std::uint64_t>(entry.totalBytes()),
                            entry.rev(), entry.contentHash(), hidden};
        (entry.isDirectory() ? tree.folders : tree.files)[key.substr(folderKey.size() + 1)] = item;
    }
    return tree;
}

}  // namespace

std::vector<std::string> dropboxItemsUnseenSinceSync(const DBMetadata& listing, const std::string& folderKey,
                                                     const SyncStatus& lastStatus) {
    std::vector<std::string> unseen;
    for (const auto& entry : listing.leftOut()) unseen.push_back(entry.path.empty() ? "(an entry without a name)" : entry.path);
    const SyncTree tree = listedTreeBelow(listing, folderKey, unseen);
    for (std::string& path : dropboxItemsNewSince(tree, lastStatus)) unseen.push_back(std::move(path));
    return unseen;
}
