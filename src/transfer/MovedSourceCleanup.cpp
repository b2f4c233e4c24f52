#include "transfer/MovedSourceCleanup.h"

#include <algorithm>
#include <utility>

#include "actions/FailureCause.h"
#include "platform/foundation/Log.h"

using platform::foundation::Result;
using platform::foundation::Status;

std::shared_ptr<MovedSourceCleanup> MovedSourceCleanup::create(CloudSignIns signIns) {
    return std::shared_ptr<MovedSourceCleanup>(new MovedSourceCleanup(std::move(signIns)));
}

void MovedSourceCleanup::addFile(const FolderAddress& folder, const StorageRequests::Entry& listed) {
    m_files.push_back(StorageRequests::listedItem(folder, listed));
}

void MovedSourceCleanup::addFolder(const ListedItem& folder) {
    m_folders.push_back(folder);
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
    confirmAncestry(index, ancestryOf(m_files[index]));
}

std::vector<ListedItem> MovedSourceCleanup::ancestryOf(const File& file) const {
    std::vector<ListedItem> chain;
    // Named by path, a folder moved away takes the file's address with it: the removal finds nothing.
    if (traits(file.address.storage).namesByPath) return chain;
    for (std::string folderId = file.address.folder;;) {
        const auto folder = std::find_if(m_folders.begin(), m_folders.end(),
                                         [&](const ListedItem& read) { return read.id == folderId; });
        if (folder == m_folders.end()) break;
        chain.insert(chain.begin(), *folder);
        if (folder == m_folders.begin()) break;
        folderId = folder->address.folder;
    }
    return chain;
}

// From the moved folder down to the file's own folder, each still where the run read it: a subfolder
// another device moved out takes its files out of the move, and they stay where they went. The
// nearest folder is checked last, two requests before the file's removal.
void MovedSourceCleanup::confirmAncestry(std::size_t index, std::vector<ListedItem> chain) {
    if (chain.empty()) return removeFile(index);
    const ListedItem folder = chain.front();
    chain.erase(chain.begin());
    m_requests->confirmInPlace(folder, [self = shared_from_this(), index, chain, folder](Status inPlace) {
        if (inPlace.ok()) return self->confirmAncestry(index, chain);
        platform::foundation::log("moved source: \"" + self->m_files[index].name() + "\" stays: folder \"" + folder.name() +
                                  "\" is no longer where it was read");
        self->m_stayed.push_back(self->m_files[index].name());
        self->removeFiles(index + 1);
    });
}

void MovedSourceCleanup::removeFile(std::size_t index) {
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
    const ListedItem& read = m_folders[left - 1];
    // The folder's own record is read again from its parent: a SkyDrive folder's eTag moved with every
    // file taken out of it, and its removal is bound to the eTag it has once emptied.
    const FolderAddress parent{read.address.storage, read.address.folder};
    m_requests->list(parent, [self = shared_from_this(), left, parent](Result<std::vector<StorageRequests::Entry>> listed) {
        const ListedItem& read = self->m_folders[left - 1];
        if (!listed.ok()) return self->folderStays(left, causeClause(listed.error()));
        const auto& entries = listed.value();
        const auto now = std::find_if(entries.begin(), entries.end(),
                                      [&](const StorageRequests::Entry& entry) { return isSameFolder(read, entry); });
        if (now == entries.end()) return self->folderStays(left, "it is no longer the folder that was read");
        self->removeEmptiedFolder(left, StorageRequests::listedItem(parent, *now));
    });
}

void MovedSourceCleanup::removeEmptiedFolder(std::size_t left, const ListedItem& now) {
    // Read just before, where the folder found by its identity lies now (never whatever took its old
    // path meanwhile): a folder goes only when nothing is left in it.
    m_requests->listWithLeftOut(StorageRequests::placeOf(now), [self = shared_from_this(), left, now](Result<StorageRequests::Listing> listed) {
        if (!listed.ok()) return self->folderStays(left, causeClause(listed.error()));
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
        self->m_requests->removeEmptiedFolder(now, [self, left](Status removed) {
            if (!removed.ok()) return self->folderStays(left, causeClause(removed.error()));
            self->removeFolders(left - 1);
        }, StorageRequests::Removal::ToTrash);
    });
}

void MovedSourceCleanup::folderStays(std::size_t left, const std::string& why) {
    const std::string& name = m_folders[left - 1].name();
    platform::foundation::log("moved source: folder \"" + name + "\" stays: " + why);
    m_stayed.push_back(name);
    removeFolders(left - 1);
}

void MovedSourceCleanup::end() {
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done) done(m_stayed);
}
