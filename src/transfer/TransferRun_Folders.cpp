#include "transfer/TransferRun.h"

#include "platform/foundation/Error.h"

using platform::foundation::Result;

namespace {

bool isPathStorage(FileStorage storage) { return storage == FileStorage::Device || storage == FileStorage::Dropbox; }

std::string joined(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

FolderAddress folderInside(const FolderAddress& parent, const StorageRequests::Entry& entry) {
    return isPathStorage(parent.storage) ? FolderAddress{parent.storage, joined(parent.folder, entry.name)}
                                         : FolderAddress{parent.storage, entry.id};
}

FileAddress fileInside(const FolderAddress& parent, const StorageRequests::Entry& entry) {
    if (isPathStorage(parent.storage)) return {parent.storage, parent.folder, entry.name, {}, {}};
    return {parent.storage, {}, entry.name, entry.id, entry.address};
}

}  // namespace

bool TransferRun::serviceTakesWholeFolder() const {
    const FileStorage source = m_items[m_index].source.storage;
    if (source != m_destination.storage) return false;
    // Every storage moves a folder within itself in one step; of the copies, only Dropbox copies a
    // folder's content with it (the device and Google Drive copy files only).
    return m_kind == Kind::Move || source == FileStorage::Dropbox;
}

void TransferRun::sendFolderWhole(const Item& item) {
    m_requests->relocate(item.source, m_destination, m_kind == Kind::Move,
                         [self = shared_from_this(), item](Result<std::string> result) {
                             if (!result.ok())
                                 return self->fail("Error", (self->m_kind == Kind::Move ? "Moving \"" : "Copying \"") +
                                                                item.source.name + "\" failed: " + result.error().message);
                             self->itemArrived(item, true);
                         });
}

void TransferRun::copyFolder(const FolderAddress& source, const FolderAddress& parent, const std::string& name, Next done) {
    // The folder's name came from a listing: the request refuses one that is not a single component.
    m_requests->createFolder(
        parent, name, [self = shared_from_this(), source, parent, name, done](Result<StorageRequests::Entry> made) {
            if (!made.ok())
                return self->fail("Error", "The folder \"" + name + "\" could not be made: " + made.error().message);
            StorageRequests::Entry entry = made.value();
            entry.name = name;
            const FolderAddress into = folderInside(parent, entry);
            self->m_requests->list(source, [self, source, into, name, done](Result<std::vector<StorageRequests::Entry>> listed) {
                if (!listed.ok())
                    return self->fail("Error", "The folder \"" + name + "\" could not be read: " + listed.error().message);
                auto entries = std::make_shared<std::vector<StorageRequests::Entry>>(std::move(listed.value()));
                self->copyEntries(source, into, entries, 0, done);
            });
        });
}

void TransferRun::copyEntries(FolderAddress source, FolderAddress into,
                              std::shared_ptr<std::vector<StorageRequests::Entry>> entries, std::size_t index, Next done) {
    if (index >= entries->size()) return done();
    const StorageRequests::Entry& entry = (*entries)[index];
    Next next = [self = shared_from_this(), source, into, entries, index, done] {
        self->copyEntries(source, into, entries, index + 1, done);
    };
    if (entry.isFolder) return copyFolder(folderInside(source, entry), into, entry.name, next);
    copyFile(fileInside(source, entry), into, Kind::Copy, next);
}

void TransferRun::copyFile(const FileAddress& file, const FolderAddress& into, Kind kind, Next done) {
    if (file.storage == FileStorage::GoogleDrive && into.storage != FileStorage::GoogleDrive && file.downloadUrl.empty()) {
        // A document in Google Drive's own format has no content to fetch; it stays, and is reported.
        m_outcome.skipped.push_back(file.name);
        m_itemWhole = false;
        return done();
    }
    m_file = SingleFileTransfer::create(file, into, kind);
    m_file->start([self = shared_from_this()](double fraction) { self->reportFileProgress(fraction); },
                  [self = shared_from_this(), done, name = file.name](const SingleFileTransfer::Outcome& outcome) {
                      self->m_file.reset();
                      if (outcome.result != SingleFileTransfer::Result::Succeeded)
                          return self->fail(outcome.title, "\"" + name + "\": " + outcome.message);
                      done();
                  });
}
