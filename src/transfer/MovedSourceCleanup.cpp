#include "transfer/MovedSourceCleanup.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"

using platform::foundation::Result;
using platform::foundation::Status;

std::shared_ptr<MovedSourceCleanup> MovedSourceCleanup::create(CloudSignIns signIns) {
    return std::shared_ptr<MovedSourceCleanup>(new MovedSourceCleanup(std::move(signIns)));
}

void MovedSourceCleanup::addFile(const FolderAddress& folder, const StorageRequests::Entry& listed) {
    m_files.push_back(StorageRequests::listedItem(folder, listed));
}

void MovedSourceCleanup::addFolder(const ListedItem& folder, const FolderAddress& itself) {
    m_folders.push_back({folder, itself});
}

void MovedSourceCleanup::run(Done done) {
    m_done = std::move(done);
    removeFiles(0);
}

void MovedSourceCleanup::cancel() {
    m_requests->cancel();
    m_done = nullptr;
}

void MovedSourceCleanup::removeFiles(std::size_t index) {
    if (index >= m_files.size()) return removeFolders(m_folders.size());
    m_requests->remove(m_files[index], [self = shared_from_this(), index](Status removed) {
        if (!removed.ok()) {
            platform::foundation::log("moved source: \"" + self->m_files[index].name() + "\" stays: " + removed.error().message);
            self->m_stayed.push_back(self->m_files[index].name());
        }
        self->removeFiles(index + 1);
    }, StorageRequests::Removal::ToTrash);
}

namespace {

// Whether `entry` of the folder's parent is still the folder the run read: the same device folder
// (kind and inode), the same service folder (identifier).
bool isSameFolder(const ListedItem& read, const StorageRequests::Entry& entry) {
    if (!entry.isFolder) return false;
    if (read.address.storage == Storage::Device)
        return read.device && entry.device && read.device->isSameItem(*entry.device);
    return !read.id.empty() && entry.id == read.id;
}

}  // namespace

void MovedSourceCleanup::removeFolders(std::size_t left) {
    if (left == 0) return end();
    const ListedItem& read = m_folders[left - 1].listed;
    // The folder's own record is read again from its parent: a SkyDrive folder's eTag moved with every
    // file taken out of it, and its removal is bound to the eTag it has once emptied.
    const FolderAddress parent{read.address.storage, read.address.folder};
    m_requests->list(parent, [self = shared_from_this(), left, parent](Result<std::vector<StorageRequests::Entry>> listed) {
        const ListedItem& read = self->m_folders[left - 1].listed;
        if (!listed.ok()) return self->folderStays(left, listed.error().message);
        const auto& entries = listed.value();
        const auto now = std::find_if(entries.begin(), entries.end(),
                                      [&](const StorageRequests::Entry& entry) { return isSameFolder(read, entry); });
        if (now == entries.end()) return self->folderStays(left, "it is no longer the folder that was read");
        self->removeEmptiedFolder(left, StorageRequests::listedItem(parent, *now));
    });
}

void MovedSourceCleanup::removeEmptiedFolder(std::size_t left, const ListedItem& now) {
    // Read just before: a folder goes only when nothing is left in it.
    m_requests->listWithLeftOut(m_folders[left - 1].itself, [self = shared_from_this(), left, now](Result<StorageRequests::Listing> listed) {
        if (!listed.ok()) return self->folderStays(left, listed.error().message);
        const auto& [entries, leftOut] = listed.value();
        if (!entries.empty() || !leftOut.empty()) {
            // What arrived meanwhile is named here; what stayed of the run's own files already is.
            for (const auto& entry : entries)
                if (!entry.isFolder && std::find(self->m_stayed.begin(), self->m_stayed.end(), entry.name) == self->m_stayed.end())
                    self->m_stayed.push_back(entry.name);
            // An item its listing could not read has no name to give: the folder holding it is named.
            if (!leftOut.empty()) return self->folderStays(left, "it holds items its listing could not read");
            return self->removeFolders(left - 1);
        }
        self->m_requests->remove(now, [self, left](Status removed) {
            if (!removed.ok()) return self->folderStays(left, removed.error().message);
            self->removeFolders(left - 1);
        }, StorageRequests::Removal::ToTrash);
    });
}

void MovedSourceCleanup::folderStays(std::size_t left, const std::string& why) {
    const std::string& name = m_folders[left - 1].listed.name();
    platform::foundation::log("moved source: folder \"" + name + "\" stays: " + why);
    m_stayed.push_back(name);
    removeFolders(left - 1);
}

void MovedSourceCleanup::end() {
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done) done(m_stayed);
}
