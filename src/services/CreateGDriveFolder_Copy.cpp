
/*
 * Copies and moves Drive items, one request at a time. A copy reads the item's details, then works
 * through m_copyStack, making folders anew and copying files into them; a move replaces the item's
 * parents with m_targetFolderId. When an item is finished, itemDone() either answers the delegate
 * or, for a full-array operation, takes the next identifier from the end of
 * m_arrayOfItemsToUpload. The operation name, the move flag and that array must therefore be set
 * before the start. A failure ends the whole job, and what was already copied or moved stays where
 * it is.
 */
#include "state/NotificationNames.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Url.h"
#include "services/CreateGDriveFolder.h"

namespace gdrive = platform::clouds::gdrive;
using platform::foundation::Error;
using platform::foundation::Result;

namespace {
constexpr double kMoveAnswerDelaySeconds = 1.0;
}

void CreateGDriveFolder::copyFileIntoFolder(const std::string& fileId, const std::string& folderId) {
    m_targetFolderId = folderId;
    // With the move flag set, a single item is moved from here. A full-array operation goes on to
    // copyNext() whatever the flag says.
    if (m_isFileMooveOperation && m_operationName != kFullArrayOperation) return moveSingleItem(fileId);
    m_job = Job::Copy;
    copyNext(fileId);
}

// A copy is a new item of its own in the target folder, never a further parent of the source: with a
// shared item, deleting or editing "the copy" would change the only original.
void CreateGDriveFolder::copyNext(const std::string& fileId) {
    // The copy needs the item's title and whether it is a folder, and the caller gives just an
    // identifier.
    fetchMetadata(fileId, [this](Result<gdrive::GDriveFile> item) {
        if (!item.ok()) return copyFailed();
        m_copyStack.clear();
        m_copyStack.emplace_back(std::move(item.value()), m_targetFolderId);
        copyTreeStep();
    });
}

// Takes one entry per call and returns here after each answer. Copying folder A with files x and y
// into T: the stack holds (A, T); A is made in T as a new folder N; (y, N) and (x, N) are pushed;
// x is copied, then y, and the empty stack ends the item.
void CreateGDriveFolder::copyTreeStep() {
    if (m_copyStack.empty()) return itemDone(&CreateGDriveFolder::copyNext);
    // Moved into locals first, since pop_back() destroys the entry.
    auto [item, target] = std::move(m_copyStack.back());
    m_copyStack.pop_back();
    if (!item.isFolder()) {
        gdrive::GDriveFile copy;
        copy.setTitle(item.title);
        copy.setParents({{target}});
        return execute(gdrive::GDriveQuery::queryForFilesCopyWithObject(copy, item.identifier), [this](QueryResult answer) {
            if (!answer.ok()) return copyFailed();
            copyTreeStep();
        });
    }
    // Drive's copy request does not take folders, so an empty folder of the same title is made and
    // the children follow into it.
    gdrive::GDriveFile folder;
    folder.setTitle(item.title);
    folder.setMimeType(gdrive::kGDriveFolderMimeType);
    folder.setParents({{target}});
    const std::string sourceId = item.identifier;
    execute(gdrive::GDriveQuery::queryForFilesInsertWithObject(folder), [this, sourceId](QueryResult made) {
        if (!made.ok()) return copyFailed();
        const std::string newFolderId = made.value().file.identifier;
        auto list = gdrive::GDriveQuery::queryForFilesList();
        // Asks for direct children. Deeper levels are listed later, when a child folder is itself
        // taken from the stack.
        list.setQ("'" + sourceId + "' in parents");
        execute(list, [this, newFolderId](QueryResult children) {
            if (!children.ok()) return copyFailed();
            const auto& items = children.value().items;
            // Pushed in reverse, because the stack is emptied from its end: the children are then
            // copied in the order they were listed.
            for (auto child = items.rbegin(); child != items.rend(); ++child) {
                if (!child->explicitlyTrashed) m_copyStack.emplace_back(*child, newFolderId);
            }
            copyTreeStep();
        });
    });
}

// `nextStep` is the method that began the finished item, so a list of copies stays copies and a
// list of moves stays moves. With "a" and "b" waiting in the array, "b" goes next, then "a", then
// listDone().
void CreateGDriveFolder::itemDone(void (CreateGDriveFolder::*nextStep)(const std::string&)) {
    if (m_operationName != kFullArrayOperation) {
        m_job = Job::None;
        if (m_delegate) m_delegate->googleDriveFileDownloadedAtPath(kGoogleDriveCopy, {});
        return;
    }
    if (m_arrayOfItemsToUpload.empty()) return listDone();
    const std::string next = m_arrayOfItemsToUpload.back();
    m_arrayOfItemsToUpload.pop_back();
    (this->*nextStep)(next);
}

void CreateGDriveFolder::copyFailed() {
    m_copyStack.clear();
    // The wording depends on the move flag, so the alert must come before the flag is cleared. A
    // failed single move ends here too.
    showAlert("Error", m_isFileMooveOperation ? "Can't move file" : "Can't copy file");
    m_isFileMooveOperation = false;
    m_job = Job::None;
    if (m_delegate) m_delegate->googleDriveOperationFailed(kGoogleDriveCopy, false);
}

void CreateGDriveFolder::listDone() {
    m_job = Job::None;
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    // A list answers with an empty operation name, unlike a single item, which answers with the
    // copy name.
    if (m_delegate) m_delegate->googleDriveFileDownloadedAtPath({}, {});
}

// A single move makes the target the item's only parent. Today's service refuses a second parent, so
// the move is one request. Its completion goes out 1.0 s after the request, as the screens expect, but
// never before the request has succeeded: a late failure must not follow a reported success.
void CreateGDriveFolder::moveSingleItem(const std::string& fileId) {
    m_job = Job::Move;
    m_moveStepsLeft = 2;  // the request's success and the 1.0 s wait
    gdrive::GDriveFile item;
    item.setParents({{m_targetFolderId}});
    execute(gdrive::GDriveQuery::queryForFilesUpdateWithObject(item, fileId), [this](QueryResult moved) {
        if (!moved.ok()) {
            // Without this the timer would still fire for a move that has already been answered as
            // failed.
            m_delayedAnswer.cancel();
            return copyFailed();
        }
        // The item has left its old folder, which the delegate hears as a deletion at once; the
        // completion follows separately.
        if (m_delegate) m_delegate->googleDriveFileDeleted(true);
        singleMoveStepDone();
    });
    m_delayedAnswer = platform::foundation::RunLoop::main().postDelayed(
        platform::foundation::Seconds(kMoveAnswerDelaySeconds), shared_from_this(),
        [self = shared_from_this()] { self->singleMoveStepDone(); }, "gdrive move answer");
}

void CreateGDriveFolder::singleMoveStepDone() {
    // Two callers count down from 2, in either order. Success after 0.4 s leaves 1 and the timer
    // answers at 1.0 s; success after 3 s finds 1 left by the timer and answers right then.
    if (--m_moveStepsLeft > 0) return;
    m_job = Job::None;
    if (m_delegate) m_delegate->googleDriveFileDownloadedAtPath(kGoogleDriveCopy, {});
}

void CreateGDriveFolder::moveFileIntoFolder(const std::string& fileId, const std::string& folderId) {
    m_job = Job::Move;
    m_targetFolderId = folderId;
    moveNext(fileId);
}

void CreateGDriveFolder::moveNext(const std::string& fileId) {
    gdrive::GDriveFile item;
    item.setParents({{m_targetFolderId}});
    execute(gdrive::GDriveQuery::queryForFilesUpdateWithObject(item, fileId), [this](QueryResult answer) {
        if (!answer.ok()) {
            // A failed move on this path is logged and told to the delegate, with no alert.
            platform::foundation::log("An error occurred: " + answer.error().localizedDescription());
            m_job = Job::None;
            if (m_delegate) m_delegate->googleDriveOperationFailed(kGoogleDriveCopy, false);
            return;
        }
        itemDone(&CreateGDriveFolder::moveNext);
    });
}

void CreateGDriveFolder::fetchMetadata(const std::string& fileId, std::function<void(Result<gdrive::GDriveFile>)> then) {
    auto drive = service();
    const std::string apiBase = drive->endpoints().apiBase;
    const std::string url = drive->endpoints().filesUrl() + "/" + platform::net::percentEncode(fileId) + "?" +
                            platform::net::buildQuery({{"fields", gdrive::kGDriveFileFields}});
    // Sent through the same fetcher service that cancelDownloadOperation() stops. As it bypasses
    // execute(), the completion holds the worker itself.
    drive->fetcherService()->fetcherWithURLString(url)->beginFetchWithCompletionHandler(
        [self = shared_from_this(), apiBase, then = std::move(then)](Result<std::string> body) {
            if (!body.ok()) return then(body.error());
            const auto parsed = platform::foundation::parseJson(body.value());
            // Valid JSON that is no object, such as an array, is refused as well, since fromJson()
            // is to read the fields of one item.
            if (parsed.is_discarded() || !parsed.is_object()) {
                return then(Error{"GoogleDrive", 0, "The item's details could not be read."});
            }
            then(gdrive::GDriveFile::fromJson(parsed, apiBase));
        });
}
