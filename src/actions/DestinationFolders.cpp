#include "actions/DestinationFolders.h"

#include "app/state/ScratchFolder.h"

FolderAddress DestinationFolders::rootOf(FileStorage storage) {
    switch (storage) {
        case FileStorage::Device:
        case FileStorage::Dropbox: return {storage, ""};
        case FileStorage::SkyDrive: return {storage, "me/skydrive"};
        case FileStorage::GoogleDrive: return {storage, "root"};
    }
    return {};
}

void DestinationFolders::choose(FileStorage storage) {
    m_storage = storage;
    m_trail.clear();
}

void DestinationFolders::reset() {
    m_storage.reset();
    m_trail.clear();
}

FolderAddress DestinationFolders::current() const {
    if (!m_trail.empty()) return m_trail.back().second;
    return rootOf(m_storage.value_or(FileStorage::Device));
}

std::string DestinationFolders::title(const std::string& rootTitle) const {
    return m_trail.empty() ? rootTitle : m_trail.back().first;
}

bool DestinationFolders::open(const StorageRequests::Entry& entry) {
    if (!entry.isFolder || !m_storage) return false;
    FolderAddress next = current();
    switch (next.storage) {
        case FileStorage::Device:
        case FileStorage::Dropbox: next.folder = next.folder.empty() ? entry.name : next.folder + "/" + entry.name; break;
        case FileStorage::SkyDrive:
        case FileStorage::GoogleDrive:
            if (entry.id.empty()) return false;
            next.folder = entry.id;
            break;
    }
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

bool DestinationFolders::offers(const FolderAddress& shown, const StorageRequests::Entry& entry) {
    return !(shown.storage == FileStorage::Device && shown.folder.empty() && entry.isFolder &&
             isScratchFolderName(entry.name));
}

std::pair<std::string, std::string> DestinationFolders::creationFailureAlert(FileStorage storage, const std::string& error) {
    switch (storage) {
        case FileStorage::Device: return {"Message", error};
        case FileStorage::Dropbox: return {"Error", "Folder creation failed"};
        case FileStorage::SkyDrive: return {"Message", "Operation failed.Please Try again latet."};
        case FileStorage::GoogleDrive: return {"Message:", error};
    }
    return {"Message", error};
}
