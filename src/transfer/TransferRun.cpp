#include "transfer/TransferRun.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using platform::foundation::Status;

std::shared_ptr<TransferRun> TransferRun::create(std::vector<Item> items, FolderAddress destination, Kind kind) {
    return std::shared_ptr<TransferRun>(new TransferRun(std::move(items), std::move(destination), kind));
}

TransferRun::TransferRun(std::vector<Item> items, FolderAddress destination, Kind kind)
    : m_items(std::move(items)), m_destination(std::move(destination)), m_kind(kind) {}

TransferRun::~TransferRun() {
    m_requests->cancel();
    cancelFiles();
}


void TransferRun::start(Progress progress, Finished finished) {
    if (m_phase != Phase::Ready) return;
    m_progress = std::move(progress);
    m_finished = std::move(finished);
    m_phase = Phase::Running;
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this()] {
            if (self->stillRunning()) self->nextItem();
        },
        "transfer run first item");
}

void TransferRun::nextItem() {
    if (m_index >= m_items.size()) return finish();
    m_itemWhole = true;
    reportFileProgress(0);
    replaceThenSend(m_items[m_index]);
}

void TransferRun::replaceThenSend(const Item& item) {
    if (!item.replaces) return send(item);
    const FileAddress existing{m_destination.storage, m_destination.folder, item.replaces->name, item.replaces->id, {}};
    m_requests->remove(existing, [self = shared_from_this(), item](Status status) {
        if (!status.ok())
            return self->fail("Error", "\"" + item.replaces->name + "\" could not be replaced: " + status.error().message);
        self->send(item);
    });
}

void TransferRun::send(const Item& item) {
    if (!item.isFolder) {
        return copyFile(item.source, m_destination, m_kind, [self = shared_from_this(), item] {
            // A single-file move has removed its own source once the file arrived.
            self->itemArrived(item, self->m_itemWhole);
        });
    }
    if (serviceTakesWholeFolder()) return sendFolderWhole(item);
    const FolderAddress source = item.source.storage == Storage::Device || item.source.storage == Storage::Dropbox
                                     ? FolderAddress{item.source.storage, item.source.folder.empty()
                                                                              ? item.source.name
                                                                              : item.source.folder + "/" + item.source.name}
                                     : FolderAddress{item.source.storage, item.source.itemId};
    copyFolder(source, m_destination, item.source.name, [self = shared_from_this(), item] {
        if (self->m_kind == Kind::Copy || !self->m_itemWhole) return self->itemArrived(item, self->m_itemWhole);
        // Every file of the folder has arrived: only now may the source folder go.
        self->m_requests->remove(item.source, [self, item](Status status) {
            if (!status.ok())
                return self->fail("Error", "\"" + item.source.name + "\" was copied, but could not be removed from " +
                                               std::string(storageTitle(item.source.storage)) + ".");
            self->itemArrived(item, true);
        });
    });
}

void TransferRun::itemArrived(const Item& item, bool whole) {
    if (whole) m_outcome.arrived.push_back(item.source.name);
    ++m_index;
    nextItem();
}

void TransferRun::reportFileProgress(double fraction) {
    if (!m_progress || m_items.empty() || m_index >= m_items.size()) return;
    m_progress((static_cast<double>(m_index) + fraction) / static_cast<double>(m_items.size()), m_items[m_index].source.name);
}

void TransferRun::fail(std::string title, std::string message) {
    if (!stillRunning()) return;
    platform::foundation::log("transfer run: " + message);
    m_outcome.succeeded = false;
    m_outcome.title = std::move(title);
    m_outcome.message = std::move(message);
    m_phase = Phase::Ended;
    // The other files in flight and the walk through the folders stop here: nothing goes on after a failure.
    m_requests->cancel();
    cancelFiles();
    auto finished = std::move(m_finished);
    m_progress = nullptr;
    if (finished) finished(m_outcome);
}

void TransferRun::finish() {
    m_outcome.succeeded = true;
    m_phase = Phase::Ended;
    cancelFiles();
    auto finished = std::move(m_finished);
    m_progress = nullptr;
    if (finished) finished(m_outcome);
}

void TransferRun::cancel() {
    if (!stillRunning()) return;
    m_phase = Phase::Ended;
    m_requests->cancel();
    cancelFiles();
    m_finished = nullptr;
    m_progress = nullptr;
}
