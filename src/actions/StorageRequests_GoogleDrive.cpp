/*
 * Carries out storage requests against Google Drive: downloads, uploads, listing, renaming,
 * moving, copying, removal and folder creation. API queries go out through askDrive, which
 * attaches the waiting handler, while file content is downloaded by a fetcher working from the
 * item's download address. Results come back through callbacks, so an operation of several steps
 * runs as a chain in which one answer starts the next query. Renaming and removal do their work
 * inside whileListed, and removing a folder adds a further query about what it holds before
 * anything is deleted.
 */
#include "actions/StorageRequests.h"

#include <algorithm>

#include "actions/StorageRequestsErrors.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "services/DriveListedRemoval.h"
#include "services/MimeTypes.h"

namespace fs = std::filesystem;
namespace gdrive = platform::clouds::gdrive;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using namespace storage_requests;

// Takes the query by value so that the waiting handler is set on its own copy. The completion is
// passed on as given, so a caller that wants it guarded must wrap it first.
void StorageRequests::askDrive(gdrive::GDriveQuery query, gdrive::GDriveService::Completion done) {
    query.setWaiting(tellingWaits(Storage::GoogleDrive));
    m_drive.service()->executeQuery(query, std::move(done));
}

// Downloads into the given path and answers with the stored path as a string. An empty download
// address, which is what listDrive records when Drive gives none, is refused through answerSoon
// before any fetcher is made.
void StorageRequests::fetchFromDrive(const FileAddress& file, const fs::path& into, Progress progress, Stored finish) {
    if (file.downloadUrl.empty())
        return answerSoon([finish] { finish(failure("This Google Drive file has no content to download.")); },
                          "gdrive no download address");
    auto fetcher = m_drive.service()->fetcherService()->fetcherWithURLString(file.downloadUrl);
    if (progress) {
        fetcher->setProgressHandler([report = guarded(std::move(progress))](std::uint64_t received, std::int64_t expected) {
            // An expected size of zero or less gives no usable fraction, so nothing is reported.
            // The cap keeps the value within range: 50 of 200 bytes reports 0.25, and 210 of 200
            // reports 1.0.
            if (expected > 0) report(std::min(1.0, static_cast<double>(received) / static_cast<double>(expected)));
        });
    }
    fetcher->setWaitingHandler(tellingWaits(Storage::GoogleDrive));
    fetcher->beginFetchToFile(into, [finish](Result<fs::path> stored) {
        finish(stored.ok() ? Result<std::string>(stored.value().string()) : Result<std::string>(stored.error()));
    });
}

// Inserts a new file. Drive identifies files by id and not by title, so an existing file of the
// same name in the folder is not replaced.
void StorageRequests::storeOnDrive(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                   Progress progress, Made finish) {
    gdrive::GDriveFile item;
    item.setTitle(name);
    item.setParents({{folder.folder}});
    auto upload = gdrive::GDriveUploadParameters::uploadParametersWithFileURL(from, mimeTypeForFileName(name));
    if (progress) {
        upload.progress = [report = guarded(std::move(progress))](std::uint64_t sent, std::uint64_t total) {
            // An empty file has a total of 0 and reports 1.0, avoiding a division by zero.
            report(total > 0 ? static_cast<double>(sent) / static_cast<double>(total) : 1.0);
        };
    }
    if (m_lastBytesGo) upload.lastBytesGoing = guarded(m_lastBytesGo);
    auto query = gdrive::GDriveQuery::queryForFilesInsertWithObject(item, std::move(upload));
    askDrive(query, [finish](Result<gdrive::GDriveQueryResult> result) {
        if (!result.ok()) return finish(result.error());
        const gdrive::GDriveFile& file = result.value().file;
        // The entry is built from Drive's answer, since the new identifier is known only there. A
        // missing download address or checksum becomes an empty string.
        finish(Entry{file.title, false, file.identifier, file.downloadUrl.value_or(""), file.md5Checksum.value_or(""),
                     std::nullopt});
    });
}

// Reads the item again and calls then only if it still matches the listing; otherwise refused gets
// the reason. An item listed under "root" costs two queries, the first to learn the folder's real
// id, and others cost one.
void StorageRequests::checkOnDrive(const ListedItem& item, std::string_view notDone, std::function<void()> then,
                                   Refused refused, Bound bound) {
    // Copied because the callbacks run later, when the text behind the view may be gone.
    const std::string what(notDone);
    // The listing names the top folder by its alias; the item names its folder by the real id.
    auto compare = [self = shared_from_this(), item, then, refused, what, bound](const std::string& folderId) {
        self->askDrive(
            gdrive::GDriveQuery::queryForFilesGetWithFileId(item.address.itemId),
            self->guarded([item, folderId, then, refused, what, bound](Result<gdrive::GDriveQueryResult> now) {
                // A missing item counts as a change since the listing. Other errors, such as a
                // failed connection, say nothing about the item and are passed on unchanged below.
                if (!now.ok() && (now.error().code == 404 || isGoneOrChanged(now.error())))
                    return refused(changedSinceListed(item.name(), what));
                if (!now.ok()) return refused(now.error());
                const bool same = drive_listed_removal::stillListed(now.value().file, item, folderId, bound == Bound::ToVersion);
                if (!same) return refused(changedSinceListed(item.name(), what));
                then();
            }));
    };
    if (item.address.folder != "root") return compare(item.address.folder);
    askDrive(gdrive::GDriveQuery::queryForFilesGetWithFileId("root"),
                                    guarded([compare, refused](Result<gdrive::GDriveQueryResult> root) {
                                        if (!root.ok()) return refused(root.error());
                                        compare(root.value().file.identifier);
                                    }));
}

// Files are removed as soon as whileListed lets the work run; folders must also pass the
// savedSince check.
void StorageRequests::removeFromDrive(const ListedItem& item, Stored answer, Removal how) {
    whileListed(item, "deleted", [self = shared_from_this(), item, answer, how] {
        if (!item.isFolder) return self->removeDriveItem(item, answer, how);
        // Items are written into a folder by its identifier wherever it lies, so nothing sets it out of
        // reach: what it holds is read just before, and it goes only while nothing in it was made or
        // saved after the listing.
        drive_listed_removal::savedSince(self->driveAsker(), item.address.itemId, item.listedAt,
                                         [self, item, answer, how](Result<bool> saved) {
            // If the check itself fails, the folder stays and the error is the answer.
            if (!saved.ok()) return answer(saved.error());
            if (saved.value()) return answer(changedSinceListed(item.name(), "deleted"));
            self->removeDriveItem(item, answer, how);
        });
    }, [answer](Error error) { answer(std::move(error)); });
}

// Lets savedSince send its own queries through askDrive. The returned function shares ownership of
// this object, keeping it alive while held, and adds the guard that askDrive leaves to its
// callers.
std::function<void(gdrive::GDriveQuery, gdrive::GDriveService::Completion)> StorageRequests::driveAsker() {
    return [self = shared_from_this()](gdrive::GDriveQuery query, gdrive::GDriveService::Completion done) {
        self->askDrive(std::move(query), self->guarded(std::move(done)));
    };
}

// Makes no check of its own, so callers must have done theirs. Any choice other than ToTrash
// deletes permanently, bypassing the trash.
void StorageRequests::removeDriveItem(const ListedItem& item, Stored answer, Removal how) {
    askDrive(
        how == Removal::ToTrash ? gdrive::GDriveQuery::queryForFilesTrashWithFileId(item.address.itemId)
                                : gdrive::GDriveQuery::queryForFilesDeleteWithFileId(item.address.itemId),
        guarded([answer, name = item.name()](Result<gdrive::GDriveQueryResult> result) {
            answer(result.ok() ? Result<std::string>(name) : Result<std::string>(result.error()));
        }));
}

// A patch changes just the fields sent, so only the title is set here and the item's folder stays
// as it was.
void StorageRequests::renameOnDrive(const ListedItem& item, const std::string& newName, Stored finish) {
    whileListed(item, "renamed", [self = shared_from_this(), item, newName, finish] {
        gdrive::GDriveFile renamed;
        renamed.setTitle(newName);
        self->askDrive(
            gdrive::GDriveQuery::queryForFilesPatchWithObject(renamed, item.address.itemId),
            self->guarded([finish, newName](Result<gdrive::GDriveQueryResult> result) {
                finish(result.ok() ? Result<std::string>(newName) : Result<std::string>(result.error()));
            }));
    }, [finish](Error error) { finish(std::move(error)); });
}

// A move updates the same item with a new parent; a copy makes a second item and so is given the
// title explicitly.
void StorageRequests::relocateOnDrive(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish) {
    const FileAddress& file = item.address;
    gdrive::GDriveFile changed;
    changed.setParents({{folder.folder}});
    if (!move) changed.setTitle(file.name);
    auto query = move ? gdrive::GDriveQuery::queryForFilesUpdateWithObject(changed, file.itemId)
                      : gdrive::GDriveQuery::queryForFilesCopyWithObject(changed, file.itemId);
    askDrive(query, [finish, name = file.name](Result<gdrive::GDriveQueryResult> result) {
        if (!result.ok()) return finish(result.error());
        // Prefers the title Drive reports and falls back to the listed name when the answer
        // carries none.
        finish(result.value().file.title.empty() ? name : result.value().file.title);
    });
}

void StorageRequests::listDrive(const FolderAddress& folder, ListedWhole finish) {
    auto query = gdrive::GDriveQuery::queryForFilesList();
    // For the folder "root" this yields 'root' in parents, which selects direct children and not
    // deeper descendants.
    query.setQ("'" + folder.folder + "' in parents");
    askDrive(query, [finish](Result<gdrive::GDriveQueryResult> result) {
        if (!result.ok()) return finish(result.error());
        std::vector<Entry> entries;
        for (const auto& item : result.value().items) {
            // The search above sets no condition on trash, so trashed items are dropped here.
            if (item.explicitlyTrashed) continue;
            entries.push_back({item.title, item.isFolder(), item.identifier, item.downloadUrl.value_or(""),
                               item.md5Checksum.value_or(""), std::nullopt, result.value().answeredAt});
            entries.back().contentHash = item.md5Checksum.value_or("");
        }
        finish(Listing{std::move(entries), {}});
    });
}

// Looks the folder up by listedId. A 404, an item that is not a folder and a trashed folder all
// give the same "gone" answer, while other errors are passed on because they don't show that it is
// gone.
void StorageRequests::confirmDriveFolder(const FolderAddress& folder, Done finish) {
    askDrive(
        gdrive::GDriveQuery::queryForFilesGetWithFileId(folder.listedId), [finish](Result<gdrive::GDriveQueryResult> now) {
            if (!now.ok() && now.error().code != 404) return finish(now.error());
            const bool stands = now.ok() && now.value().file.isFolder() && !now.value().file.explicitlyTrashed;
            finish(stands ? Status::success() : Status(chosenFolderGone()));
        });
}

void StorageRequests::createDriveFolder(const FolderAddress& parent, const std::string& name, Made finish) {
    gdrive::GDriveFile folder;
    folder.setTitle(name);
    // Drive keeps folders as files with this MIME type, so the insert query used for uploads also
    // creates them, here without upload parameters.
    folder.setMimeType(gdrive::kGDriveFolderMimeType);
    folder.setParents({{parent.folder}});
    askDrive(gdrive::GDriveQuery::queryForFilesInsertWithObject(folder),
                                    [finish](Result<gdrive::GDriveQueryResult> result) {
                                        if (!result.ok()) return finish(result.error());
                                        finish(Entry{result.value().file.title, true, result.value().file.identifier});
                                    });
}
