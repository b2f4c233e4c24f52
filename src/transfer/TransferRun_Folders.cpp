#include "transfer/TransferRun.h"

#include "platform/foundation/Error.h"

using platform::foundation::Result;

namespace {

// Enough to keep the connection busy while answers travel; few enough not to crowd a service.
constexpr std::size_t kFilesInFlight = 4;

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
                self->copyEntries(source, into, listed.value(), done);
            });
        });
}

// A folder's files, sent a few at a time; its done runs once, after the last file arrived.
struct TransferRun::FileBatch {
    std::vector<FileAddress> files;
    FolderAddress into;
    std::size_t next = 0;
    std::size_t inFlight = 0;
    Next done;
};

void TransferRun::copyEntries(const FolderAddress& source, const FolderAddress& into,
                              const std::vector<StorageRequests::Entry>& entries, Next done) {
    auto batch = std::make_shared<FileBatch>();
    batch->into = into;
    auto folders = std::make_shared<std::vector<std::pair<FolderAddress, std::string>>>();
    for (const auto& entry : entries) {
        if (entry.isFolder) {
            folders->emplace_back(folderInside(source, entry), entry.name);
        } else {
            batch->files.push_back(fileInside(source, entry));
        }
    }
    // The files first, then each subfolder in turn.
    batch->done = [self = shared_from_this(), folders, into, done] { self->copyFolders(folders, into, 0, done); };
    sendFiles(batch);
}

void TransferRun::sendFiles(const std::shared_ptr<FileBatch>& batch) {
    while (stillRunning() && batch->inFlight < kFilesInFlight && batch->next < batch->files.size()) {
        const FileAddress file = batch->files[batch->next++];
        ++batch->inFlight;
        Next sent = [self = shared_from_this(), batch] {
            --batch->inFlight;
            self->sendFiles(batch);
        };
        if (fetchesOntoDevice(file, batch->into)) {
            fetchOntoDevice(file, batch->into, std::move(sent));
        } else {
            copyFile(file, batch->into, Kind::Copy, std::move(sent));
        }
    }
    // A file that answers at once (a skipped document) comes back in here, so the done is taken once.
    if (!stillRunning() || batch->inFlight > 0 || batch->next < batch->files.size() || !batch->done) return;
    const Next done = std::move(batch->done);
    batch->done = nullptr;
    done();
}

void TransferRun::copyFolders(std::shared_ptr<std::vector<std::pair<FolderAddress, std::string>>> folders,
                              FolderAddress into, std::size_t index, Next done) {
    if (index >= folders->size()) return done();
    const auto& [source, name] = (*folders)[index];
    copyFolder(source, into, name, [self = shared_from_this(), folders, into, index, done] {
        self->copyFolders(folders, into, index + 1, done);
    });
}

void TransferRun::copyFile(const FileAddress& file, const FolderAddress& into, Kind kind, Next done) {
    if (file.storage == FileStorage::GoogleDrive && into.storage != FileStorage::GoogleDrive && file.downloadUrl.empty()) {
        // A document in Google Drive's own format has no content to fetch; it stays, and is reported.
        m_outcome.skipped.push_back(file.name);
        m_itemWhole = false;
        return done();
    }
    auto transfer = SingleFileTransfer::create(file, into, kind);
    m_files.push_back(transfer);
    const SingleFileTransfer* raw = transfer.get();
    transfer->start([self = shared_from_this()](double fraction) { self->reportFileProgress(fraction); },
                    [self = shared_from_this(), raw, done, name = file.name](const SingleFileTransfer::Outcome& outcome) {
                        std::erase_if(self->m_files, [raw](const auto& held) { return held.get() == raw; });
                        if (outcome.result != SingleFileTransfer::Result::Succeeded)
                            return self->fail(outcome.title, "\"" + name + "\": " + outcome.message);
                        done();
                    });
}
