#include "transfer/MovedSourceCleanup.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"

using platform::foundation::Result;
using platform::foundation::Status;

std::shared_ptr<MovedSourceCleanup> MovedSourceCleanup::create() {
    return std::shared_ptr<MovedSourceCleanup>(new MovedSourceCleanup());
}

void MovedSourceCleanup::addFile(const FolderAddress& folder, const StorageRequests::Entry& listed) {
    m_files.push_back(StorageRequests::listedItem(folder, listed));
}

void MovedSourceCleanup::addFolder(const FileAddress& folder, const FolderAddress& itself) {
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

void MovedSourceCleanup::removeFolders(std::size_t left) {
    if (left == 0) return end();
    // Read just before: a folder goes only when nothing is left in it.
    m_requests->list(m_folders[left - 1].itself, [self = shared_from_this(), left](Result<std::vector<StorageRequests::Entry>> listed) {
        const Folder& folder = self->m_folders[left - 1];
        if (!listed.ok() || !listed.value().empty()) {
            // What arrived meanwhile is named here; what stayed of the run's own files already is.
            if (listed.ok())
                for (const auto& entry : listed.value())
                    if (!entry.isFolder && std::find(self->m_stayed.begin(), self->m_stayed.end(), entry.name) == self->m_stayed.end())
                        self->m_stayed.push_back(entry.name);
            return self->removeFolders(left - 1);
        }
        self->m_requests->remove(folder.address, [self, left](Status removed) {
            if (!removed.ok()) self->m_stayed.push_back(self->m_folders[left - 1].address.name);
            self->removeFolders(left - 1);
        }, StorageRequests::Removal::ToTrash);
    });
}

void MovedSourceCleanup::end() {
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done) done(m_stayed);
}
