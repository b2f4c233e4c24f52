/*
 * Sends a device folder tree or a list of files to Drive, one request at a time. A folder job
 * makes the top Drive folder, walks the device tree, finds or makes a Drive folder for each file,
 * and starts uploading only when every file is placed. A list job drops unreadable files and sends
 * the rest into one given folder. Both take files from the end of their vectors and stop at the
 * first failed upload. The job state lets the end methods answer once per job, even when a cancel
 * and a late answer meet.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "services/DriveRequests.h"
#include "services/GDriveUpload.h"

namespace fs = std::filesystem;
using platform::foundation::RunLoop;

namespace {

// The device folder of a relative file path, as the Drive folders are named: without its file name
// and with every "," removed; "" for a file lying directly in the uploaded folder.
std::string folderPathOf(const std::string& relativePath) {
    std::string folder = fs::path(relativePath).parent_path().generic_string();
    // A file lying directly in the folder, such as "/a.txt", has the parent "/", which becomes "",
    // the key of the top folder.
    if (folder == "/") return {};
    // "/Trips, old/b.jpg" gives "/Trips old". Device folders that differ only in commas thus share
    // one key and one Drive folder.
    std::erase(folder, ',');
    return folder;
}

std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

void GDriveUpload::uploadFoldersOnGdrive() {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // Removed first, so that a second start on the same worker does not leave two handlers that
    // each cancel.
    center.removeObserver(this, notification_names::kCancelAllOperation);
    center.addObserver(this, notification_names::kCancelAllOperation,
                       [this](const platform::foundation::Notification&) { stopDownloading(); });
    m_observing = true;
    if (m_stringFolderID.empty() || m_folders.empty()) return;

    m_job = Job::FolderUpload;
    const std::string name = lastComponent(m_folders.back());
    // The folder is looked up beside the last name of the path: "/docs/Trips" with the folder
    // "Trips" gives "/docs/Trips". The path must not end in "/", or the name would be appended a
    // second time.
    m_localFolder = (fs::path(m_uploadFileFromPath).parent_path() / m_folders.back()).string();
    m_folders.pop_back();
    m_notUploaded.clear();
    m_madeFolders.clear();
    m_placement.clear();
    m_placementList.clear();
    execute(newFolderQuery(name, m_stringFolderID), [this](QueryResult made) {
        if (!made.ok()) {
            showAlert("Message:", made.error().localizedDescription());
            return endFolderUpload(false);
        }
        m_topFolderId = made.value().file.identifier;
        // From here on the property names the new folder, not its parent. Another folder job on
        // this worker would go inside it unless the property is set again.
        m_stringFolderID = m_topFolderId;
        // The starting entry for all placing: files directly in the folder look up "", and every
        // chain of folders begins from it.
        m_madeFolders[""] = m_topFolderId;
        walkFolder(m_localFolder);
        placeNext();
    });
}

void GDriveUpload::walkFolder(const std::string& folder) {
    using platform::foundation::FileManager;
    using platform::foundation::FileType;
    std::vector<std::string> topLevel;
    std::vector<std::string> below;
    // Relative folders still to read, as "/"-led paths; "" is the uploaded folder itself.
    std::vector<std::string> toVisit{""};
    // A stack instead of recursion; each folder read adds its subfolders to it.
    while (!toVisit.empty()) {
        const std::string relativeFolder = toVisit.back();
        toVisit.pop_back();
        const auto entries = FileManager::contentsOfDirectoryWithAttributes(folder + relativeFolder);
        if (!entries) {
            // Whatever it holds is not uploaded, and the result says so: never a folder left out unseen.
            platform::foundation::log("folder upload cannot read " + entries.error().message);
            // The closing "/" marks a folder in the report; the uploaded folder itself appears as
            // "/".
            m_notUploaded.push_back(relativeFolder + "/");
            continue;
        }
        for (const auto& [name, attributes] : entries.value()) {
            // Names starting with a dot are skipped, files and folders alike, and not reported.
            if (name.front() == '.') continue;
            const std::string relative = relativeFolder + "/" + name;
            // Folders are only noted for reading. Drive folders are made for files, so a folder
            // without any file to upload is not made on Drive.
            if (attributes.type == FileType::Folder) {
                toVisit.push_back(relative);
                continue;
            }
            // Whatever is neither a folder nor a regular file is passed over without a report.
            if (attributes.type != FileType::Regular) continue;
            if (!isReadableFile(folder + relative)) {
                m_notUploaded.push_back(relative);
                continue;
            }
            (relativeFolder.empty() ? topLevel : below).push_back(relative);
        }
    }
    // Sorting makes the order independent of how the directory was read. Since files are taken
    // from the end, each group goes out in descending order: "/a.txt", "/b.txt" and "/S/c.jpg" are
    // sent as b, a, c.
    std::sort(topLevel.begin(), topLevel.end());
    std::sort(below.begin(), below.end());
    // Uploads are taken from the end: the files lying directly in the folder go first.
    m_toUpload = below;
    m_toUpload.insert(m_toUpload.end(), topLevel.begin(), topLevel.end());
    // Placing uses up this copy while m_toUpload stays whole for the uploads that follow.
    m_pending = m_toUpload;
    m_arrayOfFiles = m_toUpload;
}

void GDriveUpload::placeNext() {
    if (m_pending.empty()) return uploadNextFile();
    const std::string file = m_pending.back();
    const std::string folder = folderPathOf(file);
    // Tested with count, because indexing would add an empty identifier and make the folder look
    // as if it had been made.
    if (m_madeFolders.count(folder)) {
        recordPlacement(file, m_madeFolders[folder]);
        m_pending.pop_back();
        return placeNext();
    }
    // The file stays in m_pending and is looked up again after each folder made. For
    // "/Trips/2012/b.jpg" the first round makes "/Trips", the second "/Trips/2012", and the third
    // records the file.
    makeFolderChain(folder);
}

// Makes the first missing folder on the way down to `relativeFolder`, then goes on placing; a folder
// made once serves every later file below it.
void GDriveUpload::makeFolderChain(const std::string& relativeFolder) {
    std::string parent;
    std::string current;
    // relative_path drops the leading "/", which would otherwise be walked as a folder name of its
    // own.
    for (const auto& part : fs::path(relativeFolder).relative_path()) {
        current += "/" + part.string();
        if (!m_madeFolders.count(current)) {
            // The parent is known at this point: it is either the top folder or a part the loop
            // has already found in the map.
            const std::string parentId = m_madeFolders[parent];
            const std::string key = current;
            return execute(newFolderQuery(part.string(), parentId), [this, key](QueryResult made) {
                if (!made.ok()) {
                    showAlert("Message:", made.error().localizedDescription());
                    // Without this folder the files below it have no place, so the job ends before
                    // any file is sent.
                    return endFolderUpload(false);
                }
                m_madeFolders[key] = made.value().file.identifier;
                placeNext();
            });
        }
        parent = current;
    }
    placeNext();
}

void GDriveUpload::recordPlacement(const std::string& relativePath, const std::string& folderId) {
    // The map serves the look-up in uploadNextFile; the list holds one single-entry dictionary per
    // file, in the order of placing, and is what gets saved.
    m_placement[relativePath] = folderId;
    m_placementList.push_back(platform::foundation::Value::Dictionary{{relativePath, folderId}});
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    // The whole list is saved again after each file, so the saved value covers all files placed so
    // far. A failed save is only logged, as the upload reads the map.
    if (auto saved = defaults.setObject(m_placementList, user_default_keys::kArrayOfUploadFiles); !saved) {
        platform::foundation::log("upload placement not saved: " + saved.error().message);
    }
}

void GDriveUpload::uploadNextFile() {
    // Files or folders skipped during the walk make the result a failure even when every upload
    // succeeded.
    if (m_toUpload.empty()) return endFolderUpload(m_notUploaded.empty());
    const std::string file = m_toUpload.back();
    uploadFile(m_localFolder + file, lastComponent(file), m_placement[file], [this](bool uploaded) {
        if (!uploaded) {
            showAlert("Message", "Can't upload photo");
            return endFolderUpload(false);
        }
        // Popped only after success, so a file that failed or was cancelled is still there for
        // endFolderUpload to report.
        m_toUpload.pop_back();
        uploadNextFile();
    });
}

void GDriveUpload::uploadFile(const std::string& localPath, const std::string& title, const std::string& folderId,
                              std::function<void(bool)> then) {
    execute(fileUploadQuery(localPath, title, folderId), [then = std::move(then)](QueryResult answer) { then(answer.ok()); });
}

void GDriveUpload::endFolderUpload(bool succeeded) {
    // The first call wins: a cancel posted to the run loop finds the job already ended if the last
    // answer came before it, and the delegate is not told twice.
    if (m_job != Job::FolderUpload) return;
    m_job = Job::None;
    // Walked backwards to report the remaining files in the order they would have been uploaded.
    for (auto file = m_toUpload.rbegin(); file != m_toUpload.rend(); ++file) m_notUploaded.push_back(*file);
    m_toUpload.clear();
    m_pending.clear();
    if (m_uploadDelegate) m_uploadDelegate->folderUploadedSuessfully(succeeded && m_notUploaded.empty(), m_notUploaded);
}

// Here the path property is the directory that holds the listed names, whereas the folder job uses
// that path's parent.
void GDriveUpload::uploadFilesOnToGoogleDriveInFolder(const std::string& folderId) {
    m_job = Job::FileListUpload;
    m_stringFolderID = folderId;
    m_notUploaded.clear();
    std::vector<std::string> readable;
    for (const auto& name : m_arrayOfFiles) {
        (isReadableFile(fs::path(m_uploadFileFromPath) / name) ? readable : m_notUploaded).push_back(name);
    }
    // Unreadable names are already in m_notUploaded, so the rest can upload before the job reports
    // them.
    m_arrayOfFiles = std::move(readable);
    RunLoop::main().post([self = shared_from_this()] { self->nextListFile(); }, "gdrive file list upload");
}

void GDriveUpload::nextListFile() {
    // An upload that answers after the job was ended by a cancel must not start the next file.
    if (m_job != Job::FileListUpload) return;
    if (m_arrayOfFiles.empty()) return endFileListUpload(m_notUploaded.empty());
    const std::string name = m_arrayOfFiles.back();
    uploadFile((fs::path(m_uploadFileFromPath) / name).string(), name, m_stringFolderID, [this](bool uploaded) {
        if (!uploaded) {
            showAlert("Message", "Can't upload photo");
            return endFileListUpload(false);
        }
        m_arrayOfFiles.pop_back();
        nextListFile();
    });
}

void GDriveUpload::endFileListUpload(bool succeeded) {
    if (m_job != Job::FileListUpload) return;
    m_job = Job::None;
    if (!succeeded || !m_notUploaded.empty()) {
        // Files not yet sent are still in the list. With a, b, c, where c is sent and b fails, a
        // and b are added. If all readable files were sent, nothing is added and just the
        // unreadable ones are reported.
        m_notUploaded.insert(m_notUploaded.end(), m_arrayOfFiles.begin(), m_arrayOfFiles.end());
        if (m_uploadDelegate) m_uploadDelegate->fileUploadedSuccessfullyWithOpration(false, {}, m_notUploaded);
        return;
    }
    // The operation name is handed over on success only; a failure passes an empty name.
    if (m_uploadDelegate) m_uploadDelegate->fileUploadedSuccessfullyWithOpration(true, m_operationNameForUpload, {});
}
