/*
 * Deletes a Google Drive item only after reading it again and finding it as it was listed.
 * remove() gets the item together with its folder's real identifier, checks both with
 * stillListed(), and for a folder searches the subtree through savedSince() before sending the
 * delete. Each step runs in the callback of the one before, so an error or a mismatch ends the
 * chain and is handed to `done`. Nothing is kept between calls: the query function, the item and
 * the listing time are captured by value.
 */
#include "services/DriveListedRemoval.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "state/ListedItemText.h"

namespace gdrive = platform::clouds::gdrive;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using platform::foundation::WallTime;

namespace drive_listed_removal {

namespace {

// The domain and code together are what isChangedSinceListed() matches, which tells a refusal made
// here from an error of the request itself.
constexpr const char* kDomain = "DriveListedRemoval";
constexpr int kChangedSinceListed = 1;

Error changed(const ListedItem& item) {
    return Error{kDomain, kChangedSinceListed, changedSinceListedText(item.name(), "deleted")};
}

// The folders still to read, one request at a time, until one holds something newer.
void foldersSavedSince(const Ask& ask, std::vector<std::string> folders, WallTime listedAt,
                       std::function<void(Result<bool>)> told) {
    if (folders.empty()) return told(false);
    const std::string next = folders.back();
    folders.pop_back();
    savedSince(ask, next, listedAt, [ask, folders = std::move(folders), listedAt, told](Result<bool> saved) mutable {
        // An error or a newer item settles the answer at once; only a false moves on to the
        // folders that remain.
        if (!saved.ok() || saved.value()) return told(std::move(saved));
        foldersSavedSince(ask, std::move(folders), listedAt, std::move(told));
    });
}

// Reads `item` with the real identifier of the folder it was listed in and hands both on.
void readItem(const Ask& ask, const ListedItem& item,
              std::function<void(Result<gdrive::GDriveQueryResult>, const std::string&)> read) {
    auto get = [ask, item, read](const std::string& folderId) {
        ask(gdrive::GDriveQuery::queryForFilesGetWithFileId(item.address.itemId),
            [read, folderId](Result<gdrive::GDriveQueryResult> now) { read(std::move(now), folderId); });
    };
    // An item's parents carry real identifiers, so the alias "root" would not match in
    // stillListed() and is resolved by a request of its own.
    if (item.address.folder != "root") return get(item.address.folder);
    ask(gdrive::GDriveQuery::queryForFilesGetWithFileId("root"), [get, read](Result<gdrive::GDriveQueryResult> root) {
        if (!root.ok()) return read(std::move(root), {});
        get(root.value().file.identifier);
    });
}

}  // namespace

bool stillListed(const gdrive::GDriveFile& now, const ListedItem& item, const std::string& folderId, bool toVersion) {
    const bool inFolder = std::any_of(now.parents.begin(), now.parents.end(),
                                      [&](const auto& parent) { return parent.identifier == folderId; });
    return !now.explicitlyTrashed && inFolder && now.identifier == item.address.itemId && now.isFolder() == item.isFolder &&
           (!toVersion || item.revision.empty() || now.md5Checksum.value_or("") == item.revision);
}

void savedSince(const Ask& ask, const std::string& folderId, WallTime listedAt, std::function<void(Result<bool>)> told) {
    auto query = gdrive::GDriveQuery::queryForFilesList();
    query.setQ("'" + folderId + "' in parents");
    ask(query, [ask, listedAt, told](Result<gdrive::GDriveQueryResult> result) {
        if (!result.ok()) return told(result.error());
        std::vector<std::string> folders;
        for (const auto& child : result.value().items) {
            // A trashed child is passed over together with whatever lies below it.
            if (child.explicitlyTrashed) continue;
            // Both dates count, since a file added after the listing can carry an older modified
            // date.
            if (savedSinceListing(child.createdDate, listedAt) || savedSinceListing(child.modifiedDate, listedAt))
                return told(true);
            if (child.isFolder()) folders.push_back(child.identifier);
        }
        foldersSavedSince(ask, std::move(folders), listedAt, std::move(told));
    });
}

void remove(const Ask& ask, const ListedItem& item, std::function<void(Status)> done) {
    readItem(ask, item, [ask, item, done](Result<gdrive::GDriveQueryResult> now, const std::string& folderId) {
        // An item that is gone is reported as changed since the listing, not as a bare request
        // error.
        if (!now.ok()) return done(now.error().code == 404 ? changed(item) : now.error());
        if (!stillListed(now.value().file, item, folderId, true)) return done(changed(item));
        auto erase = [ask, item, done] {
            ask(gdrive::GDriveQuery::queryForFilesDeleteWithFileId(item.address.itemId),
                [done](Result<gdrive::GDriveQueryResult> result) {
                    done(result.ok() ? Status::success() : Status(result.error()));
                });
        };
        // A file needs no further look, its checksum having been compared where one was listed.
        if (!item.isFolder) return erase();
        savedSince(ask, item.address.itemId, item.listedAt, [item, done, erase](Result<bool> saved) {
            // If the subtree cannot be read, the folder stays: the delete goes out only after a
            // definite false.
            if (!saved.ok()) return done(saved.error());
            if (saved.value()) return done(changed(item));
            erase();
        });
    });
}

bool isChangedSinceListed(const Error& error) { return error.domain == kDomain && error.code == kChangedSinceListed; }

}  // namespace drive_listed_removal
