/*
 * Each public call here notes its kind in m_job, sends its queries through execute() and, once the
 * answer is in, sets m_job back to None before it tells the delegate. The completions capture a
 * bare `this`, which holds because execute() keeps a shared pointer to the worker inside the
 * running request. Renaming takes a detour through a prompt: the button click reads the typed
 * text, checks it and then sends the query. Cancelling stops the requests and lets finishFailed()
 * choose the delegate call from m_job, so a new kind of job needs its own case there.
 */
#include "services/CreateGDriveFolder.h"

#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Color.h"
#include "platform/ui/TextField.h"
#include "services/DriveListedRemoval.h"
#include "services/DriveRequests.h"
#include "services/TypedNames.h"

namespace gdrive = platform::clouds::gdrive;
namespace ui = platform::ui;

namespace {

constexpr const char* kPromptText = "Enter New Name";

// The extension a renamed file keeps: the text after the last "." of its name, none without a ".".
std::string extensionOf(const std::string& name) {
    // filename() comes first, so a dot in a folder part of the name is not taken for an extension.
    const std::string last = std::filesystem::path(name).filename().string();
    const auto dot = last.rfind('.');
    // "report.final.pdf" gives "pdf", and "notes." gives an empty text, the same as a name without
    // a dot.
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

}  // namespace

std::shared_ptr<gdrive::GDriveService> CreateGDriveFolder::service() { return m_drive.service(); }

// `self` in the completion keeps the worker alive until the answer has come. Callers in this class
// rely on it and capture a plain `this`; a query sent past this method would need its own shared
// pointer.
void CreateGDriveFolder::execute(const gdrive::GDriveQuery& query, std::function<void(QueryResult)> then) {
    service()->executeQuery(query, [self = shared_from_this(), then = std::move(then)](const QueryResult& answer) {
        then(answer);
    });
}

// The empty delegate means that the OK button reports to nobody, so these alerts never reach
// alertViewClickedButtonAtIndex().
void CreateGDriveFolder::showAlert(const std::string& title, const std::string& message) {
    std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), "OK")->show();
}

void CreateGDriveFolder::refuseTypedName(const std::string& message, void (GoogleDriveNewFolder::*answer)(bool)) {
    // Cleared now and not in the posted block: a cancel that arrives before that block runs then
    // finds no job and posts no second answer.
    m_job = Job::None;
    auto self = shared_from_this();
    platform::foundation::RunLoop::main().post([self, message, answer] {
        // shared_ptr has no ->* operator, hence the raw pointer for the call through `answer`.
        if (self->m_delegate) (self->m_delegate.get()->*answer)(false);
        self->showAlert("Message", message);
    }, "gdrive typed name refused");
}

void CreateGDriveFolder::createFolderInParentFolderWithNewFolderName(const std::string& parentId, const std::string& name) {
    if (auto checked = checkTypedName(name, false); !checked) {
        refuseTypedName(checked.error().message, &GoogleDriveNewFolder::googleDriveNewFolderCreated);
        return;
    }
    m_job = Job::CreateFolder;
    execute(newFolderQuery(name, parentId), [this](QueryResult answer) {
        m_job = Job::None;
        if (m_delegate) m_delegate->googleDriveNewFolderCreated(answer.ok());
        if (!answer.ok()) showAlert("Message:", answer.error().localizedDescription());
    });
}

void CreateGDriveFolder::deleteListed(const ListedItem& item, std::function<void(platform::foundation::Status)> done) {
    // The removal gets a sender in place of a client, so whatever queries it makes run through
    // execute() and stop with this worker's other requests. The sender also holds the worker, as
    // the `done` callbacks passed in capture only `this`.
    drive_listed_removal::remove(
        [self = shared_from_this()](gdrive::GDriveQuery query, gdrive::GDriveService::Completion answer) {
            self->execute(query, std::move(answer));
        },
        item, std::move(done));
}

void CreateGDriveFolder::deleteFileWithFileID(const ListedItem& item) {
    m_job = Job::Delete;
    deleteListed(item, [this](platform::foundation::Status deleted) {
        m_job = Job::None;
        // A single delete reports its failure to the log and the delegate, without the alert that
        // a list delete shows.
        if (!deleted.ok()) platform::foundation::log("Drive delete: " + deleted.error().message);
        if (m_delegate) m_delegate->googleDriveFileDeleted(deleted.ok());
    });
}

void CreateGDriveFolder::deleteItmes(std::vector<ListedItem> items) {
    m_job = Job::DeleteList;
    // Replaces what an earlier list may have left behind after a failure.
    m_itemsToDelete = std::move(items);
    deleteNext();
}

// Deletes one item per call and calls itself from the completion, so requests never overlap. With
// A, B and C listed, C goes first; if B then fails, C is already gone and A is not tried.
void CreateGDriveFolder::deleteNext() {
    if (m_itemsToDelete.empty()) {
        // An empty list is a finished job too; its answer still comes later, never inside the call.
        platform::foundation::RunLoop::main().post(
            [self = shared_from_this()] {
                self->m_job = Job::None;
                if (self->m_delegate) self->m_delegate->googleDriveFileDeleted(true);
            },
            "gdrive delete list done");
        return;
    }
    // A copy, because pop_back() destroys the element that back() refers to.
    const ListedItem item = m_itemsToDelete.back();
    m_itemsToDelete.pop_back();
    deleteListed(item, [this](platform::foundation::Status deleted) {
        if (!deleted.ok()) {
            m_job = Job::None;
            // What stayed and why, on a line of its own; the rest of the list stays too.
            showAlert("Message", "Unable to delete file\n" + deleted.error().localizedDescription());
            if (m_delegate) m_delegate->googleDriveFileDeleted(false);
            return;
        }
        if (m_itemsToDelete.empty()) {
            m_job = Job::None;
            if (m_delegate) m_delegate->googleDriveFileDeleted(true);
            return;
        }
        deleteNext();
    });
}

void CreateGDriveFolder::renameFileOnGoogleDrive() {
    m_job = Job::Rename;
    // No separate cancel button is given, so "Rename" is button 0 and "Cancel" button 1. The click
    // handler and cancelDownloadOperation() depend on these numbers.
    m_prompt = std::make_shared<ui::AlertView>(kPromptText, kPromptText, weak_from_this(), std::nullopt,
                                               std::vector<std::string>{"Rename", "Cancel"});
    m_prompt->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    m_promptField = m_prompt->textFieldAtIndex(0);
    m_promptField->setFrame({16, 42, 250, 32});
    m_promptField->layer().cornerRadius = 4;
    m_promptField->setClipsToBounds(true);
    m_promptField->setBackgroundColor(ui::Color::whiteColor());
    m_promptField->setTextColor(ui::Color::black());
    m_prompt->show();
}

void CreateGDriveFolder::renameWithEnteredText(const std::string& text) {
    gdrive::GDriveFile item;
    if (m_renameFileName.empty()) {
        item.setTitle(text);
    } else {
        // The person types the name without its extension: "beach" for "photo.jpg" becomes
        // "beach.jpg". From then on m_renameFileName holds "jpg", no longer the full name.
        const std::string extension = extensionOf(m_renameFileName);
        item.setTitle(extension.empty() ? text : text + "." + extension);
        m_renameFileName = extension;
    }
    // Drive would store any title, but the name comes back as a file or folder name on the device.
    for (const auto& name : {text, item.title}) {
        // Both strings are checked because they can differ a lot: with "jpg" kept, an empty text
        // still makes the title ".jpg".
        if (auto checked = checkTypedName(name, false); !checked) {
            refuseTypedName(checked.error().message, &GoogleDriveNewFolder::googleDriveFileRenamed);
            return;
        }
    }
    // The object carries a title alone, and a patch leaves the file's other fields as they are.
    execute(gdrive::GDriveQuery::queryForFilesPatchWithObject(item, m_googleDriveFileID), [this](QueryResult answer) {
        m_job = Job::None;
        if (answer.ok()) {
            if (m_delegate) m_delegate->googleDriveFileRenamed(true);
            return;
        }
        platform::foundation::log("error is " + answer.error().localizedDescription());
        if (m_delegate) m_delegate->googleDriveFileRenamed(false);
        showAlert("Message", "Unable to rename.Please try again.");
    });
}

void CreateGDriveFolder::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    if (m_prompt && &alertView == m_prompt.get()) {
        // Read before the resets below let go of the field.
        const std::string text = m_promptField ? m_promptField->text() : std::string();
        m_prompt.reset();
        m_promptField.reset();
        if (buttonIndex == 0) return renameWithEnteredText(text);
        // Declining the prompt ends the rename job without a change.
        m_job = Job::None;
        if (m_delegate) m_delegate->googleDriveFileRenamed(false);
        return;
    }
    if (m_progressBox && &alertView == m_progressBox.get()) {
        // Forgotten first, so that closeProgressBox() in finishFailed() has no box left to
        // dismiss.
        m_progressBox.reset();
        cancelDownloadOperation();
    }
}

void CreateGDriveFolder::cancelDownloadOperation() {
    service()->fetcherService()->stopAllFetchers();
    // Stops the waiting half of a single move, which is a timer and not a request.
    m_delayedAnswer.cancel();
    if (m_prompt) {
        m_prompt->dismissWithClickedButtonIndex(1, false);
        m_prompt.reset();
        m_promptField.reset();
    }
    if (m_job == Job::None) return;
    // The stopped requests never answer, so the job's one answer is given here, on the next turn.
    platform::foundation::RunLoop::main().post([self = shared_from_this()] { self->finishFailed(true); },
                                               "gdrive job cancelled");
}

void CreateGDriveFolder::finishFailed(bool cancelled) {
    // Kept in a local because the switch needs the kind after m_job is cleared. Clearing first
    // lets the delegate start another job from inside its answer.
    const Job job = m_job;
    m_job = Job::None;
    closeProgressBox();
    m_scratch.reset();
    if (!m_delegate) return;
    switch (job) {
        case Job::None: break;
        case Job::CreateFolder: m_delegate->googleDriveNewFolderCreated(false); break;
        case Job::Delete:
        case Job::DeleteList: m_delegate->googleDriveFileDeleted(false); break;
        case Job::Rename: m_delegate->googleDriveFileRenamed(false); break;
        // Copy and move both report under the copy name, while a download reports under the
        // operation name its caller gave.
        case Job::Copy:
        case Job::Move: m_delegate->googleDriveOperationFailed(kGoogleDriveCopy, cancelled); break;
        case Job::Download: m_delegate->googleDriveOperationFailed(m_downloadOperation, cancelled); break;
        case Job::Upload:
        case Job::PhotoUpload: m_delegate->fileUploadedSuccessfully(false); break;
    }
}
