#include "levels/FolderListScreen.h"

#include <algorithm>
#include <system_error>

#include "actions/FailureCause.h"
#include "actions/StorageRequests.h"
#include "actions/SyncChangeRecord.h"
#include "state/AppDelegate.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/Device.h"
#include "services/CountFolderToSync.h"
#include "actions/offSyncAndDeleteFolder.h"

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

// One delete of listed items, swiped or ticked, each through the request bound to its row as listed
// (StorageRequests::remove), each on requests of its own so that only its own answers count toward its
// end. An item changed since the listing is left as it is and named once; the others go on. It ends
// once every request it sent has been answered; a run that deletes in turn sends nothing more after a
// failure other than such a change. Its pending requests own it, not the screen: a delete is under
// way on the service (a Dropbox folder stands aside under a scratch name while what it holds is read),
// and leaving the screen, another delete or another storage shown must not cut it off half-way. It
// holds its screen weakly; with the screen gone, its outcome is told in the words the screen would
// have used.
class FolderListScreen::ListedDeleteRun : public std::enable_shared_from_this<ListedDeleteRun> {
public:
    ListedDeleteRun(std::weak_ptr<FolderListScreen> screen, const levels::LevelRow& level, Storage storage,
                    std::optional<fs::path> deviceFolder, std::vector<ListedItem> items, bool inTurn)
        : m_screen(std::move(screen)),
          m_level(level),
          m_storage(storage),
          m_deviceFolder(std::move(deviceFolder)),
          m_items(std::move(items)),
          m_inTurn(inTurn) {}

    void start() {
        do sendNext();
        while (!m_inTurn && m_next < m_items.size());
    }
    Storage storage() const { return m_storage; }

private:
    void sendNext() {
        const ListedItem& item = m_items[m_next++];
        ++m_sent;
        StorageRequests::create()->remove(item, [self = shared_from_this(), name = item.name()](platform::foundation::Status status) {
            self->answered(name, status);
        });
    }
    void answered(const std::string& name, const platform::foundation::Status& status) {
        ++m_answered;
        if (status.ok()) {
            ++m_outcome.deleted;
        } else if (StorageRequests::isChangedSinceListed(status.error())) {
            m_outcome.changed.push_back(status.error().message);
        } else {
            m_outcome.failed.push_back({name, failureCause(status.error())});
            if (m_inTurn) m_next = m_items.size();
        }
        if (m_inTurn && m_next < m_items.size()) return sendNext();
        if (m_answered < m_sent) return;
        // Each removed device item is a change the folder's Dropbox copy does not have yet.
        if (m_storage == Storage::Device && m_outcome.deleted > 0 && m_deviceFolder)
            recordChangeInAttachedFolder(*m_deviceFolder, m_outcome.deleted);
        if (auto screen = m_screen.lock()) return screen->listedDeleteEnded(*this, m_outcome);
        showDeleteOutcome(m_level, m_storage, m_outcome);
    }

    std::weak_ptr<FolderListScreen> m_screen;
    const levels::LevelRow& m_level;
    Storage m_storage;
    std::optional<fs::path> m_deviceFolder;
    std::vector<ListedItem> m_items;
    bool m_inTurn;
    std::size_t m_next = 0;
    std::size_t m_sent = 0;
    std::size_t m_answered = 0;
    DeleteOutcome m_outcome;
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
            // Bound to the row as listed: what arrived in the folder since stays.
            offSyncAndDeleteFolder::deleteSyncFoldersWithView(listedRow(m_listing[static_cast<std::size_t>(row)], row),
                                                              navigation ? navigation->view() : view());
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
    std::vector<ListedItem> items;
    std::vector<std::string> refused;
    for (const int row : rows) {
        ListedItem item = listedRow(m_listing[static_cast<std::size_t>(row)], row);
        // A Dropbox name that is not one path component would delete something else than the row.
        if (*m_storage == Storage::Dropbox && !platform::foundation::safePathComponent(item.name())) {
            refused.push_back(item.name());
        } else if (*m_storage == Storage::Device && item.isFolder && holdsSyncedFolder(item)) {
            // Attached while the question was up: it goes only through its own sync question.
            refused.push_back(item.name());
        } else {
            items.push_back(std::move(item));
        }
    }
    if (!refused.empty()) showAlert("Message", "These items could not be deleted: " + joined(refused), "OK");
    if (items.empty()) return;
    // SkyDrive deletes from the end of the list, under a box of its own until the last answer.
    if (*m_storage == Storage::SkyDrive) {
        std::reverse(items.begin(), items.end());
        closeProgressBox();
        m_alertProgress = std::make_shared<ui::AlertView>("Please wait...", "\n", std::weak_ptr<ui::AlertViewDelegate>(), std::nullopt);
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
        spinner->setFrame(kSkyDriveDeleteSpinner);
        spinner->startAnimating();
        m_alertProgress->addSubview(spinner);
        m_alertProgress->show();
    }
    // A Dropbox level sends its deletes as its table says; every other storage one after another.
    deleteListedItems(std::move(items), *m_storage != Storage::Dropbox || m_level.dropboxDeleteInTurn);
}

bool FolderListScreen::holdsSyncedFolder(const ListedItem& item) {
    auto folder = localFolder();
    if (!folder) return false;
    auto path = platform::foundation::containedChild(folder.value(), item.name());
    return path && !CountFolderToSync::followDeviceFolder(path.value().string(), std::nullopt).empty();
}

std::shared_ptr<FolderListScreen::ListedDeleteRun> FolderListScreen::deleteRunOf(std::vector<ListedItem> items, bool inTurn) {
    std::optional<fs::path> deviceFolder;
    if (*m_storage == Storage::Device) {
        if (auto folder = localFolder()) deviceFolder = folder.value();
    }
    return std::make_shared<ListedDeleteRun>(sharedAs<FolderListScreen>(), m_level, *m_storage, std::move(deviceFolder),
                                             std::move(items), inTurn);
}

// A ticked delete begun while another is under way runs beside it: each ends with its own answers.
void FolderListScreen::deleteListedItems(std::vector<ListedItem> items, bool inTurn) {
    auto run = deleteRunOf(std::move(items), inTurn);
    m_tickedDeletes.push_back(run);
    startSpinner();
    run->start();
}

// A swipe is its own run: a ticked delete under way keeps going and ends with its own answers.
void FolderListScreen::swipeDelete(const ListedItem& item) {
    if (!m_storage) return;
    auto run = deleteRunOf({item}, true);
    m_swipeDeletes.push_back(run);
    startSpinner();
    run->start();
}

void FolderListScreen::listedDeleteEnded(const ListedDeleteRun& run, const DeleteOutcome& outcome) {
    // The run ends inside this call's caller: it stays alive until the end of this answer.
    std::shared_ptr<ListedDeleteRun> ended;
    const auto take = [&](std::vector<std::shared_ptr<ListedDeleteRun>>& runs) {
        std::erase_if(runs, [&](auto& held) {
            if (held.get() != &run) return false;
            ended = std::move(held);
            return true;
        });
    };
    const bool ticked = std::any_of(m_tickedDeletes.begin(), m_tickedDeletes.end(), [&](const auto& held) { return held.get() == &run; });
    take(m_tickedDeletes);
    take(m_swipeDeletes);
    if (ticked && m_tickedDeletes.empty()) closeProgressBox();
    if (m_tickedDeletes.empty() && m_swipeDeletes.empty()) stopSpinner();
    m_selection.clear();
    // Whatever was deleted, and whatever changed meanwhile, shows in the listing of what is left.
    relistWhenShown();
    showDeleteOutcome(m_level, run.storage(), outcome);
}

void FolderListScreen::showDeleteOutcome(const levels::LevelRow& level, Storage storage, const DeleteOutcome& outcome) {
    if (!outcome.changed.empty()) {
        std::string text;
        for (const auto& message : outcome.changed) text += (text.empty() ? "" : "\n") + message;
        showAlert("Message", text, "OK");
    }
    if (outcome.failed.empty() ) return;
    // The first failure's cause after the screen's words: the others' are most often the same.
    const auto withFirstCause = [&outcome](const std::string& words) {
        const std::string& cause = outcome.failed.front().second;
        return cause.empty() ? words : words + "\n" + cause;
    };
    switch (storage) {
        case Storage::Device: {
            std::vector<std::string> names;
            for (const auto& failure : outcome.failed) names.push_back(failure.first);
            showAlert("Message", withFirstCause("These items could not be deleted: " + joined(names)), "OK");
            return;
        }
        case Storage::Dropbox: {
            const auto& failure = level.dropboxDeleteFailure;
            for (const auto& [name, cause] : outcome.failed) {
                const std::string words(failure.message);
                showAlert(std::string(failure.title),
                          words.empty() ? cause : cause.empty() ? words : words + "\n" + cause, std::string(failure.button));
            }
            return;
        }
        case Storage::SkyDrive: showAlert("Message", withFirstCause("Deleting operation failed"), "OK"); return;
        case Storage::GoogleDrive: showAlert("Message", withFirstCause("Unable to delete file"), "OK"); return;
    }
}

void FolderListScreen::relistWhenShown() {
    if (isOnTop()) viewWillAppear(true);
}

bool FolderListScreen::isOnTop() const {
    auto navigation = navigationController();
    return navigation && navigation->topViewController().get() == this;
}

void FolderListScreen::noteShownFolder() {
    const bool byPath = m_storage && traits(*m_storage).namesByPath;
    m_objAppdel->setAppendPathString(byPath ? m_folderPath : std::string());
}
