#include "actions/DestinationFolders.h"

#include "platform/foundation/AppHome.h"
#include "services/CountFolderToSync.h"
#include "services/TypedNames.h"
#include "state/ScratchFolder.h"

FolderAddress DestinationFolders::rootOf(Storage storage) {
    switch (storage) {
        case Storage::Device:
        case Storage::Dropbox: return {storage, ""};
        case Storage::SkyDrive: return {storage, "me/skydrive"};
        case Storage::GoogleDrive: return {storage, "root"};
    }
    return {};
}

void DestinationFolders::choose(Storage storage) {
    m_storage = storage;
    m_trail.clear();
}

void DestinationFolders::reset() {
    m_storage.reset();
    m_trail.clear();
}

FolderAddress DestinationFolders::current() const {
    if (!m_trail.empty()) return m_trail.back().second;
    return rootOf(m_storage.value_or(Storage::Device));
}

std::string DestinationFolders::title(const std::string& rootTitle) const {
    return m_trail.empty() ? rootTitle : m_trail.back().first;
}

bool DestinationFolders::open(const StorageRequests::Entry& entry) {
    if (!entry.isFolder || !m_storage) return false;
    FolderAddress next = current();
    switch (next.storage) {
        case Storage::Device:
        case Storage::Dropbox: next.folder = next.folder.empty() ? entry.name : next.folder + "/" + entry.name; break;
        case Storage::SkyDrive:
        case Storage::GoogleDrive:
            if (entry.id.empty()) return false;
            next.folder = entry.id;
            break;
    }
    next.listedId = entry.id;
    m_trail.emplace_back(entry.name, next);
    return true;
}

bool DestinationFolders::up() {
    if (m_trail.empty()) return false;
    m_trail.pop_back();
    return true;
}

std::vector<FolderAddress> DestinationFolders::openedFolders() const {
    std::vector<FolderAddress> folders;
    for (const auto& step : m_trail) folders.push_back(step.second);
    return folders;
}

bool DestinationFolders::offers(const ProgramsOwnItems& own, const FolderAddress& shown, const StorageRequests::Entry& entry) {
    // The folder upload's placeholder lies in Documents and, for a moment, in each Dropbox folder it makes.
    const bool placeholderHome = shown.storage == Storage::Dropbox || shown.storage == Storage::Device;
    if (placeholderHome && !entry.isFolder && entry.name == kPlaceholderFileName) return false;
    // An item a replace or the sync holds for a while is the program's, not the person's.
    if (isProgramsOwn(own, shown, entry.name, entry.id)) return false;
    return !(shown.storage == Storage::Device && shown.folder.empty() && entry.isFolder &&
             ScratchFolder::isOwnRoot(entry.name));
}

std::string DestinationFolders::folderImage(const FolderAddress& shown, const std::string& name) {
    if (shown.storage != Storage::Device) return "folder_classic.png";
    const std::string path =
        (platform::foundation::AppHome::current().documents() / shown.folder / name).lexically_normal().string();
    if (CountFolderToSync::isFolderModified(path)) return "sub_sync1_02.png";
    if (CountFolderToSync::getValueForKey(path)) return "sync1_folder.png";
    return "folder_classic.png";
}

std::pair<std::string, std::string> DestinationFolders::creationFailureAlert(Storage storage, const std::string& error) {
    switch (storage) {
        case Storage::Device: return {"Message", error};
        case Storage::Dropbox: return {"Error", error.empty() ? "Folder creation failed" : error};
        case Storage::SkyDrive: return {"Message", "Operation failed.Please Try again latet."};
        case Storage::GoogleDrive: return {"Message:", error};
    }
    return {"Message", error};
}
