/*
 * Copies Drive folders or single files to the device through one queue of fetches, worked off one
 * at a time from its end. A folder job takes one chosen folder, lists its whole tree, fetches the
 * files found and only then takes the next folder. A file job fills the queue straight from its
 * records. Items that cannot be copied are noted and passed over, while a failed listing or fetch
 * ends the whole job. Both jobs finish in endDownload, which answers the delegate.
 */
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "state/DeviceFaultText.h"
#include "services/DownloadKeptBeside.h"
#include "services/GDriveUpload.h"

namespace fs = std::filesystem;
namespace gdrive = platform::clouds::gdrive;
using platform::foundation::RunLoop;

void GDriveUpload::loadFolderContent() {
    // Tells fetchNext where to go once the queue is empty: on to the next chosen folder here, to
    // the end of the job for single files.
    m_filesJob = false;
    m_notDownloaded.clear();
    m_keptBeside.clear();
    // The chosen folders count only if the flag was set before this call. It is used up below, so
    // it must be set again for each folder job; without it the list is emptied and the job ends
    // with nothing copied.
    if (!m_isLastPathCalled) m_arrayOfAllID.clear();
    m_isLastPathCalled = false;
    RunLoop::main().post([self = shared_from_this()] { self->startNextChosenFolder(); }, "gdrive folder download");
}

void GDriveUpload::dowloadFilesOperationAtPath() {
    m_filesJob = true;
    m_notDownloaded.clear();
    m_keptBeside.clear();
    // With no chosen folder set, notDownloaded reports just the file itself and adds no folder
    // left from an earlier job.
    m_chosenFolderId.clear();
    m_fetches.clear();
    for (const auto& record : m_arrayOFDownloadFiles) {
        const auto target = platform::foundation::containedChild(m_subPathFolderString, record.name);
        if (!target.ok() || !record.downloadUrl || record.downloadUrl->empty()) {
            notDownloaded(record.identifier);
            continue;
        }
        // Fetches are taken from the end, so records A, B, C are loaded as C, B, A.
        m_fetches.push_back({record.identifier, target.value(), *record.downloadUrl});
    }
    m_arrayOFDownloadFiles.clear();
    RunLoop::main().post([self = shared_from_this()] { self->fetchNext(); }, "gdrive files download");
}

void GDriveUpload::startNextChosenFolder() {
    // False means only that the job was not broken off; items noted as lost on the way still make
    // the answer a failure.
    if (m_arrayOfAllID.empty()) return endDownload(false);
    m_chosenFolderId = m_arrayOfAllID.back();
    m_arrayOfAllID.pop_back();
    // The chosen folder's title becomes one folder name below the destination, whatever it holds.
    const auto target = platform::foundation::containedChild(m_subPathFolderString, m_dictionaryOfAllPath[m_chosenFolderId]);
    if (!target.ok()) {
        platform::foundation::log(target.error().message);
        notDownloaded(m_chosenFolderId);
        // One folder without a usable device path does not stop the others.
        return startNextChosenFolder();
    }
    m_foldersToList = {{m_chosenFolderId, target.value()}};
    m_fetches.clear();
    listNextFolder();
}

void GDriveUpload::listNextFolder() {
    // Fetching starts only when the whole tree is listed. If the chosen folder holds a.txt and a
    // folder Sub with b.txt, the first listing queues a.txt and Sub, the second queues b.txt, and
    // then b.txt is fetched before a.txt.
    if (m_foldersToList.empty()) return fetchNext();
    // The entry is moved out before the pop destroys it; subfolders found in the answer go on the
    // same stack.
    auto [folderId, folderPath] = std::move(m_foldersToList.back());
    m_foldersToList.pop_back();
    auto query = gdrive::GDriveQuery::queryForFilesList();
    query.setQ("'" + folderId + "' in parents");
    execute(query, [this, folderPath = std::move(folderPath)](QueryResult answer) {
        if (!answer.ok()) {
            showAlert("Message", answer.error().localizedDescription());
            notDownloaded(m_chosenFolderId);
            // Ends the job for the folders not yet started too; endDownload reports them together
            // with what is still queued.
            return endDownload(true);
        }
        const auto& items = answer.value().items;
        std::error_code error;
        // Folders are otherwise made when a file is fetched into them, so an empty one has to be
        // made here. create_directories also returns false for a folder that already exists, hence
        // the second test on the error.
        if (items.empty() && !fs::create_directories(folderPath, error) && error) notDownloaded(m_chosenFolderId);
        for (const auto& item : items) {
            // Trashed items are left out without being reported as not copied.
            if (item.explicitlyTrashed) continue;
            const auto child = platform::foundation::containedChild(folderPath, item.title);
            if (!child.ok()) {
                platform::foundation::log(child.error().message);
                notDownloaded(item.identifier);
            } else if (item.isFolder()) {
                m_foldersToList.emplace_back(item.identifier, child.value());
            } else if (!item.downloadUrl || item.downloadUrl->empty()) {
                notDownloaded(item.identifier);
            } else {
                m_fetches.push_back({item.identifier, child.value(), *item.downloadUrl});
            }
        }
        listNextFolder();
    });
}

void GDriveUpload::fetchNext() {
    if (m_fetches.empty()) return m_filesJob ? endDownload(false) : startNextChosenFolder();
    // A copy, because the entry may be popped while its values are still needed. The entry itself
    // stays queued until its file is stored, so that a failure reports it with the rest.
    const Fetch fetch = m_fetches.back();
    std::error_code error;
    fs::create_directories(fetch.target.parent_path(), error);
    if (error) {
        m_fetches.pop_back();
        notDownloaded(fetch.identifier);
        return fetchNext();
    }
    // A device file of that name is kept: the Drive copy is fetched and dropped. It still counts as
    // not copied, so that a move leaves its source on Drive.
    const bool keepDeviceFile = fs::exists(fetch.target);
    // The scratch name is built from the Drive identifier, so the copy to be dropped does not land
    // on the device file it must leave alone.
    const auto landing = keepDeviceFile ? platform::foundation::containedChild(
                                              platform::foundation::AppHome::current().tmp(), "drive-" + fetch.identifier)
                                        : platform::foundation::Result<fs::path>(fetch.target);
    if (!landing.ok()) {
        m_fetches.pop_back();
        notDownloaded(fetch.identifier);
        return fetchNext();
    }
    // Matters for the scratch landing; the target's own parent was made above.
    fs::create_directories(landing.value().parent_path(), error);
    m_drive.service()->fetcherService()->fetcherWithURLString(fetch.downloadUrl)->beginFetchToFile(
        landing.value(), [self = shared_from_this(), keepDeviceFile, landing = landing.value(),
                          identifier = fetch.identifier](platform::foundation::Result<fs::path> stored) {
            if (keepDeviceFile && stored.ok()) platform::foundation::AppHome::current().removeTemporary(stored.value());
            if (stored.ok()) {
                // One fetch runs at a time, so the last entry is still the one just stored.
                self->m_fetches.pop_back();
                // The file is listed as not copied but not as lost, so the job can still end as a
                // success with this identifier in the list.
                if (keepDeviceFile) self->notDownloaded(identifier, NotCopied::KeptOnDevice);
                // A file came under the name while it loaded: it stays, and the download beside it is named.
                else if (stored.value() != landing) self->m_keptBeside.push_back(downloadKeptBesideLine(landing, stored.value()));
                return self->fetchNext();
            }
            // The cause as a person may read it: a fault of this device by its kind, never by a text
            // that names the device's folders or a scratch name the bytes grew under.
            const std::string cause = errorCause(stored.error());
            self->showAlert("Message", cause.empty() ? "File loading failed" : "File loading failed\n" + cause);
            platform::foundation::log(stored.error().localizedDescription());
            // The failed fetch was not popped, so endDownload puts it in the report along with the
            // ones behind it.
            self->endDownload(true);
        });
}

void GDriveUpload::notDownloaded(const std::string& identifier, NotCopied why) {
    // Kept apart from the list, because a listed item whose device file was kept is no failure.
    if (why == NotCopied::Lost) m_anyLost = true;
    m_notDownloaded.push_back(identifier);
    // A chosen folder counts as not copied as soon as one item below it is, and is listed once. If
    // x and y fail in folder F, the list reads x, F, y.
    if (!m_chosenFolderId.empty() && identifier != m_chosenFolderId &&
        std::find(m_notDownloaded.begin(), m_notDownloaded.end(), m_chosenFolderId) == m_notDownloaded.end()) {
        m_notDownloaded.push_back(m_chosenFolderId);
    }
}

void GDriveUpload::endDownload(bool failed) {
    if (failed) {
        // These loops need the chosen folder's identifier, which notDownloaded reads, so it is
        // cleared only after them.
        for (const auto& fetch : m_fetches) notDownloaded(fetch.identifier);
        for (const auto& folder : m_foldersToList) notDownloaded(folder.first);
        for (const auto& id : m_arrayOfAllID) notDownloaded(id);
        m_arrayOfAllID.clear();
    }
    m_fetches.clear();
    m_foldersToList.clear();
    m_chosenFolderId.clear();
    const bool succeeded = !failed && !m_anyLost;
    // Reset here and not at the start of a job, ready for the next one.
    m_anyLost = false;
    // The queues and the chosen folder are cleared before the delegate hears the answer. The list
    // of kept files stays, since keptBesideText is read after the end.
    if (m_downloadDelegate) m_downloadDelegate->gDriveDownloadOperationComplete(succeeded, m_notDownloaded);
}

std::string GDriveUpload::keptBesideText() const {
    std::string text;
    // The line break goes between lines only: A and B give "A\nB", without one at the end.
    for (const auto& line : m_keptBeside) text += (text.empty() ? "" : "\n") + line;
    return text;
}
