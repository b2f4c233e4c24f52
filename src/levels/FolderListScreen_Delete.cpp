#include "levels/FolderListScreen.h"

#include <system_error>

#include "actions/SyncChangeRecord.h"
#include "state/AppDelegate.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/Device.h"
#include "services/CountFolderToSync.h"
#include "services/CreateGDriveFolder.h"
#include "services/offSyncAndDeleteFolder.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace dropbox = platform::clouds::dropbox;

namespace {

// The SkyDrive delete box's spinner.
constexpr ui::Rect kSkyDriveDeleteSpinner{140, 70, 16, 16};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + platform::foundation::displayableName(name);
    return text;
}

}  // namespace

// One Dropbox multi-item delete, on a client of its own, so that only its own requests' answers
// count toward its end and a swipe delete's answer never does. It ends once every request it sent
// has been answered, successes and failures alike; a run that deletes in turn sends nothing more
// after a failure. It holds its screen weakly: a screen that is gone hears nothing.
class FolderListScreen::DropboxDeleteRun : public dropbox::DBRestClientDelegate,
                                          public std::enable_shared_from_this<DropboxDeleteRun> {
public:
    DropboxDeleteRun(std::weak_ptr<FolderListScreen> screen, std::vector<std::string> paths, bool inTurn)
        : m_screen(std::move(screen)), m_paths(std::move(paths)), m_inTurn(inTurn) {}

    void start() {
        m_client = dropbox::DBRestClient::create(dropbox::DBSession::sharedSession());
        m_client->setDelegate(weak_from_this());
        do {
            m_client->deletePath(m_paths[m_next++]);
            ++m_sent;
        } while (!m_inTurn && m_next < m_paths.size());
    }
    void cancel() {
        if (m_client) m_client->cancelAllRequests();
    }

    void restClientDeletedPath(dropbox::DBRestClient&, const std::string&) override {
        ++m_answered;
        if (m_inTurn && m_next < m_paths.size()) {
            m_client->deletePath(m_paths[m_next++]);
            ++m_sent;
            return;
        }
        endWhenAnswered();
    }
    void restClientDeletePathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        ++m_answered;
        m_failures.push_back(error.description());
        if (m_inTurn) m_next = m_paths.size();
        endWhenAnswered();
    }

private:
    void endWhenAnswered() {
        if (m_answered < m_sent) return;
        if (auto screen = m_screen.lock()) screen->dropboxDeleteRunEnded(m_failures);
    }

    std::weak_ptr<FolderListScreen> m_screen;
    std::vector<std::string> m_paths;
    bool m_inTurn;
    std::size_t m_next = 0;
    std::size_t m_sent = 0;
    std::size_t m_answered = 0;
    std::vector<std::string> m_failures;
    std::shared_ptr<dropbox::DBRestClient> m_client;
};

// A synced folder among the ticked rows, or inside one of them, must leave the sync registry with its
// removal, which only the sync worker does, after its own question; then nothing else is deleted,
// whatever the order of the rows. Only device folders are looked up: a cloud folder is never the
// device folder of a name.
void FolderListScreen::deleteOperation() {
    if (!m_storage) return;
    const auto rows = tickedRows();
    if (*m_storage == Storage::Device) {
        auto folder = localFolder();
        bool synced = false;
        for (const int row : rows) {
            if (!folder || !isFolderRow(row)) continue;
            auto path = platform::foundation::containedChild(folder.value(), nameAt(row));
            if (!path) continue;
            const auto attached = CountFolderToSync::followDeviceFolder(path.value().string(), std::nullopt);
            if (attached.empty()) continue;
            synced = true;
            auto navigation = navigationController();
            offSyncAndDeleteFolder::deleteSyncFoldersWithView(attached, navigation ? navigation->view() : view());
        }
        if (synced) return;
    }
    if (rows.empty()) {
        showEmptySelection();
        return;
    }
    std::make_shared<ui::AlertView>("Deleting file", "This can't be undone. Delete files?",
                                    std::weak_ptr<ui::AlertViewDelegate>(sharedAs<FolderListScreen>()), std::nullopt,
                                    std::vector<std::string>{"Cancel", "Delete"})
        ->show();
}

void FolderListScreen::deleteAnswer() {
    const auto rows = tickedRows();
    m_isEditButtonPressed = false;
    setToolbarButtonsHidden(true);
    if (m_table) m_table->reloadData();
    if (rows.empty() || !m_storage) {
        showEmptySelection();
        return;
    }
    switch (*m_storage) {
        case Storage::Device: deleteLocalItems(rows); break;
        case Storage::Dropbox: deleteFromDropBox(rows); break;
        case Storage::SkyDrive: deleteFromSkyDrive(rows); break;
        case Storage::GoogleDrive: deleteFromGoogleDrive(rows); break;
    }
}

void FolderListScreen::deleteLocalItems(const std::vector<int>& rows) {
    auto folder = localFolder();
    if (!folder) {
        showAlert("Message", "Nothing was deleted: " + folder.error().message, "OK");
        return;
    }
    std::vector<std::string> failed;
    int removed = 0;
    for (const int row : rows) {
        const std::string name = nameAt(row);
        auto path = platform::foundation::containedChild(folder.value(), name);
        std::error_code error;
        if (!path) {
            failed.push_back(name);
        } else if (!CountFolderToSync::followDeviceFolder(path.value().string(), std::nullopt).empty()) {
            // Attached while the question was up: it goes only through its own sync question.
            failed.push_back(name);
        } else if (fs::exists(fs::symlink_status(path.value(), error))) {
            if (fs::remove_all(path.value(), error) == static_cast<std::uintmax_t>(-1) || error) {
                failed.push_back(name);
            } else {
                ++removed;
            }
        }
    }
    // Each removed item is a change the folder's Dropbox copy does not have yet.
    recordChangeInAttachedFolder(folder.value(), removed);
    m_selection.clear();
    relistWhenShown();
    if (!failed.empty()) showAlert("Message", "These items could not be deleted: " + joined(failed), "OK");
}

void FolderListScreen::deleteFromDropBox(const std::vector<int>& rows) {
    std::vector<std::string> paths;
    std::vector<std::string> refused;
    for (const int row : rows) {
        const std::string name = nameAt(row);
        // A name that is not one path component would delete something else than the row.
        if (platform::foundation::safePathComponent(name)) {
            paths.push_back(dropboxChild(name));
        } else {
            refused.push_back(name);
        }
    }
    if (!refused.empty()) showAlert("Message", "These items cannot be deleted here: " + joined(refused), "OK");
    if (paths.empty()) return;
    cancelDropboxDeleteRun();
    startSpinner();
    m_dropboxDeleteRun = std::make_shared<DropboxDeleteRun>(sharedAs<FolderListScreen>(), std::move(paths), m_level.dropboxDeleteInTurn);
    m_dropboxDeleteRun->start();
}

void FolderListScreen::cancelDropboxDeleteRun() {
    if (m_dropboxDeleteRun) m_dropboxDeleteRun->cancel();
    m_dropboxDeleteRun.reset();
}

void FolderListScreen::dropboxDeleteRunEnded(const std::vector<std::string>& failures) {
    m_dropboxDeleteRun.reset();
    stopSpinner();
    m_selection.clear();
    // Whatever was deleted before a failure is gone: the listing shows what is left.
    relistWhenShown();
    const auto& failure = m_level.dropboxDeleteFailure;
    for (const auto& description : failures) {
        showAlert(std::string(failure.title), failure.message.empty() ? description : std::string(failure.message),
                  std::string(failure.button));
    }
}

// Deleted one at a time from the end of the list; the first failure ends the run and empties what
// was left of it, so nothing the person was told is not deleted is deleted later.
void FolderListScreen::deleteFromSkyDrive(const std::vector<int>& rows) {
    std::vector<std::string> identifiers;
    for (const int row : rows) {
        const std::string identifier = valueOf(m_listing[static_cast<std::size_t>(row)], "objectId");
        if (!identifier.empty()) identifiers.push_back(identifier);
    }
    if (identifiers.empty() || !m_objAppdel->liveClient()) return;
    m_arrayOfObjectID = std::move(identifiers);
    closeProgressBox();
    m_alertProgress = std::make_shared<ui::AlertView>("Please wait...", "\n", std::weak_ptr<ui::AlertViewDelegate>(), std::nullopt);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame(kSkyDriveDeleteSpinner);
    spinner->startAnimating();
    m_alertProgress->addSubview(spinner);
    m_alertProgress->show();
    deleteFile();
}

void FolderListScreen::deleteFromGoogleDrive(const std::vector<int>& rows) {
    std::vector<std::string> identifiers;
    for (const int row : rows) {
        const std::string identifier = valueOf(m_listing[static_cast<std::size_t>(row)], "ObjectID");
        if (!identifier.empty()) identifiers.push_back(identifier);
    }
    if (identifiers.empty()) return;
    auto worker = CreateGDriveFolder::create();
    worker->setGDriveFolderDelegate(std::static_pointer_cast<GoogleDriveNewFolder>(sharedAs<FolderListScreen>()));
    worker->deleteItmes(std::move(identifiers));
}

void FolderListScreen::relistWhenShown() {
    if (isOnTop()) viewWillAppear(true);
}

bool FolderListScreen::isOnTop() const {
    auto navigation = navigationController();
    return navigation && navigation->topViewController().get() == this;
}

void FolderListScreen::noteShownFolder() {
    const bool byPath = m_storage == Storage::Device || m_storage == Storage::Dropbox;
    m_objAppdel->setAppendPathString(byPath ? m_folderPath : std::string());
}
