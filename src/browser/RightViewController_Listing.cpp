/*
 * Fills the table's rows from the current source: the documents folder is read on the spot, and
 * the three clouds answer later through delegate methods or a lambda. Rows are records whose keys
 * carry the row number; local rows go into m_arrayofFolders and cloud rows into m_arrListFile.
 * m_tempHolderArray gets a copy of a finished listing as the base for searching. In a cloud mode,
 * a folder name that has been entered turns a reload into the creation of that folder. Requests
 * started here end in callbacks that stop the spinner.
 */
#include "browser/RightViewController.h"

#include <cstdio>

#include "app/state/AppDelegate.h"
#include "app/state/CreatedTimeString.h"
#include "app/state/ScratchFolder.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Device.h"
#include "services/CreateGDriveFolder.h"
#include "services/FolderContentOfGDrive.h"
#include "services/SharedDriveService.h"
#include "services/SkyDriveFolderContent.h"

using platform::foundation::FileManager;
namespace gdrive = platform::clouds::gdrive;

namespace {

// Joins the formatted number and the date text with one space: "%.2f KB" with 1.5 gives "1.50 KB"
// and then the date. snprintf cuts at the buffer's end instead of writing past it.
std::string printed(const char* format, double value, const std::string& modified) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer + (" " + modified);
}

// Under 1024 bytes "500 Bytes", then KB with two decimals, then MB with one, without upper bound.
std::string localSizeText(std::uint64_t bytes, const std::string& modified) {
    // The unit is chosen before rounding: 1536 bytes give "1.50 KB", 1048575 still counts as KB
    // and prints "1024.00 KB", and 1048576 gives "1.0 MB".
    const float size = static_cast<float>(bytes);
    if (size < 1024) return printed("%.0f Bytes", size, modified);
    if (size / 1024 < 1024) return printed("%.2f KB", size / 1024, modified);
    return printed("%.1f MB", size / 1024 / 1024, modified);
}

}  // namespace

// Serves as the handler of kreloadTableForSubFolders, as the local branch of viewWillAppear and as
// the refresh after an unzip. It goes by the mode at the time of the call, so an unzip that ends
// in a cloud mode reloads that cloud.
void RightViewController::showFolderAndFiles() {
    m_isEditButtonPressed = false;
    setToolbarButtonsHidden(true);
    if (m_zipButton) m_zipButton->setHidden(true);
    if (m_syncButton) m_syncButton->setHidden(true);

    // Only a reload that lists empties the search base: one that merely creates a cloud folder keeps
    // it, so a later search starts from the listing shown before the appended row.
    const std::string mode = m_objAppdel->stringToSetScreen();
    if (mode == "fromLocalDevice") {
        localListing();
    } else if (mode == "fromDropBox") {
        if (!platform::net::Reachability::isReachable()) {
            showAlert("Message", "The internet connection appears to be offline.", "OK");
        }
        // The name is looked at before the session, so creation takes precedence over listing. The
        // new Dropbox folder then shows up as an appended row rather than through a fresh listing.
        if (const auto name = takeFolderNameField(); !name.empty()) {
            createCloudFolder(name);
        } else if (auto session = platform::clouds::dropbox::DBSession::sharedSession(); session && session->isLinked()) {
            m_tempHolderArray.clear();
            m_arrayofFolders.clear();
            startSpinner();
            restClient()->loadMetadata("/");
        }
    } else if (mode == "fromSkyDrive" || mode == "fromGoogleDrive") {
        if (const auto name = takeFolderNameField(); !name.empty()) {
            createCloudFolder(name);
        } else if (mode == "fromSkyDrive") {
            // The rows on display stay until the answer replaces them; just the search base is
            // emptied now.
            m_tempHolderArray.clear();
            loadContent();
        } else {
            m_tempHolderArray.clear();
            getGDriveFilesAndFolders();
        }
    }
    if (m_zipButton) m_zipButton->setHidden(true);
}

// Works synchronously and needs no spinner. If the folder can't be read, the list still holds its
// fixed first row, "Photos".
void RightViewController::localListing() {
    const auto documents = platform::foundation::AppHome::current().documents();
    if (!FileManager::directoryExists(documents)) FileManager::createDirectory(documents, false);
    auto names = FileManager::contentsOfDirectory(documents);
    m_arrayofFolders.clear();
    m_arrayofFolders.push_back({{folderKey(0), "Photos"}});
    if (names) {
        for (const auto& name : names.value()) {
            // The scratch folders are the program's own working space, never the user's folders.
            if (name == ".DS_Store" || name == kPlaceholderFileName || isScratchFolderName(name)) continue;
            // The number is taken before the record is appended, so it equals the record's index.
            // "Photos" is 0 and the first name kept is 1; a skipped name uses up no number, which
            // keeps keys and indexes in step.
            const int row = static_cast<int>(m_arrayofFolders.size());
            const auto path = documents / name;
            ItemRecord record;
            if (FileManager::directoryExists(path)) {
                record[folderKey(row)] = name;
            } else {
                record[fileKey(row)] = name;
                // An item whose attributes can't be read keeps its row and merely lacks the size
                // text.
                if (auto attributes = FileManager::attributesOfItem(path)) {
                    record[fileSizeKey(row)] = localSizeText(
                        attributes.value().size, createdTimeString(modifiedDateText(attributes.value().modificationDate)));
                }
            }
            m_arrayofFolders.push_back(std::move(record));
        }
    }
    // Copied after the loop, so that a search starts from the complete list, "Photos" included.
    m_tempHolderArray = m_arrayofFolders;
    if (m_tblRightView) m_tblRightView->reloadData();
}

// Creates the client on first use and hands out the same one afterwards, so its requests can be
// cancelled together. The delegate is set before the client is returned, which means a request
// made through this method has its answers sent here.
std::shared_ptr<platform::clouds::dropbox::DBRestClient> RightViewController::restClient() {
    if (!m_restClient) {
        m_restClient = platform::clouds::dropbox::DBRestClient::create(platform::clouds::dropbox::DBSession::sharedSession());
        m_restClient->setDelegate(std::static_pointer_cast<platform::clouds::dropbox::DBRestClientDelegate>(
            sharedAs<RightViewController>()));
    }
    return m_restClient;
}

// Builds the rows for the folder's children. An answer that describes a single file leaves the
// rows as they are.
void RightViewController::restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                                   const platform::clouds::dropbox::DBMetadata& metadata) {
    if (!metadata.isDirectory()) return;
    m_arrListFile.clear();
    int row = 0;
    for (const auto& child : metadata.contents()) {
        if (child.isDirectory()) {
            m_arrListFile.push_back({{folderKey(row), child.filename()}});
        } else {
            m_arrListFile.push_back({{fileKey(row), child.filename()},
                                     {fileSizeKey(row), child.humanReadableSize() + " " +
                                                            createdTimeString(modifiedDateText(child.lastModifiedDate()))}});
        }
        // Counts folders and files alike, so that the key number matches the index: a folder
        // followed by a file gives folderKey(0) and fileKey(1).
        ++row;
    }
    // On phones this lays out the views and reloads the table, so m_arrListFile has to be complete
    // by now.
    if (!platform::ui::Device::current().isPad()) viewDidAppear(true);
    if (m_tblRightView) m_tblRightView->reloadData();
    stopSpinner();
    m_tempHolderArray = m_arrListFile;
}

void RightViewController::restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                                                const platform::clouds::dropbox::DBError&) {
    stopSpinner();
    showAlert("Message", "The internet connection appears to be offline.", "Ok");
}

// Asks for the top level of the drive. The answer comes to folderContentLoaded or
// folderContentLoadingFailedSender, and both stop the spinner that viewWillAppear starts before
// calling this.
void RightViewController::loadContent() {
    auto worker = SkyDriveFolderContent::create();
    worker->setDelegate(std::static_pointer_cast<SkyDriveFolderContentDelegate>(sharedAs<RightViewController>()));
    worker->folderContentAtPathWithUserStatus("me/skydrive/files", SkyDriveFolderContent::kUserState);
}

void RightViewController::folderContentLoaded(const ItemRecordList& records) {
    stopSpinner();
    // An empty answer changes neither the rows nor the search base; the tests and clearing are in
    // this order for that reason.
    if (records.empty()) return;
    m_arrayofFolders.clear();
    m_arrListFile = records;
    if (!platform::ui::Device::current().isPad()) viewDidAppear(true);
    m_tempHolderArray = m_arrListFile;
    if (m_tblRightView) m_tblRightView->reloadData();
}

void RightViewController::folderContentLoadingFailedSender(const platform::foundation::Error&, SkyDriveFolderContent&) {
    stopSpinner();
}

// The static is built on the first call and lives until the program ends, so all screens of this
// class share one service object.
std::shared_ptr<gdrive::GDriveService> RightViewController::driveService() {
    static SharedDriveService shared;
    return shared.service();
}

void RightViewController::getGDriveFilesAndFolders() {
    auto service = driveService();
    auto query = gdrive::GDriveQuery::queryForFilesList();
    // Limits the listing to direct children of the root folder, leaving out what lies in
    // subfolders.
    query.setQ("'root' in parents");
    startSpinner();
    // The answer may arrive after the screen has gone. The weak pointer lets it be dropped then,
    // and does not keep the screen alive for the length of the request.
    service->executeQuery(query, [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())](
                                     platform::foundation::Result<gdrive::GDriveQueryResult> answer) {
        auto screen = weak.lock();
        if (!screen) return;
        // On failure the method leaves before the lists are touched, so the earlier rows remain.
        if (!answer.ok()) {
            screen->showAlert("Message", answer.error().localizedDescription(), "OK");
            screen->stopSpinner();
            return;
        }
        screen->m_arrListFile = FolderContentOfGDrive::recordsFromItems(answer.value().items);
        screen->m_tempHolderArray = screen->m_arrListFile;
        screen->m_arrayofFolders.clear();
        if (screen->m_tblRightView) screen->m_tblRightView->reloadData();
        screen->stopSpinner();
    });
}

// The spinner starts before the checks, so each early return has to stop it. Once a request is
// out, that falls to the callbacks. A mode other than the first two is taken as Google Drive,
// which fits the caller, as it comes here in the three cloud modes alone.
void RightViewController::createCloudFolder(const std::string& name) {
    const std::string mode = m_objAppdel->stringToSetScreen();
    startSpinner();
    if (mode == "fromDropBox") {
        if (!platform::clouds::dropbox::DBSession::sharedSession()) {
            stopSpinner();
            showAlert("error", "Folder creation failed", "ok");
            return;
        }
        restClient()->createFolder(name);
    } else if (mode == "fromSkyDrive") {
        const auto& client = m_objAppdel->liveClient();
        if (!client) {
            stopSpinner();
            showAlert("No SkyDrive Account", "please setup a SkyDrive account.", "Ok");
            return;
        }
        // The last argument labels the request, as kSkyDrivePreviewState does for a preview
        // download.
        client->postWithPath("me/skydrive", {{"name", name}, {"description", "New Folder"}, {"type", "folder"}},
                             sharedAs<RightViewController>(), "Create_Folder");
    } else {
        auto worker = CreateGDriveFolder::create();
        worker->setGDriveFolderDelegate(std::static_pointer_cast<GoogleDriveNewFolder>(sharedAs<RightViewController>()));
        worker->createFolderInParentFolderWithNewFolderName("root", name);
    }
}

void RightViewController::restClientCreatedFolder(platform::clouds::dropbox::DBRestClient&,
                                                  const platform::clouds::dropbox::DBMetadata& folder) {
    // The size before the append is the new row's index: with five rows present the folder gets
    // folderKey(5).
    m_arrListFile.push_back({{folderKey(static_cast<int>(m_arrListFile.size())), folder.filename()}});
    if (m_tblRightView) m_tblRightView->reloadData();
    stopSpinner();
}

void RightViewController::restClientCreateFolderFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                                                const platform::clouds::dropbox::DBError&) {
    stopSpinner();
    showAlert("error", "Folder creation failed", "ok");
}

void RightViewController::googleDriveNewFolderCreated(bool created) {
    if (created) {
        // Runs the whole appearance pass, which stops the spinner, resets the flags and fetches
        // the list again, so the new folder comes from the service and not from an appended row.
        viewWillAppear(true);
    } else {
        stopSpinner();
    }
}
