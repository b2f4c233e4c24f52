#include "transfer/TransferRun.h"

#include <random>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using platform::foundation::Result;
using platform::foundation::Status;

namespace {

// A name beside the item's own that no person's item is likely to have, in the same folder, so the
// old item can step aside and come back without leaving its folder.
std::string asideNameFor(const std::string& name) {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += kDigits[random() % 16];
    return name + ".replacing-" + tag;
}

std::string keptNote(const std::string& name, const std::string& asideName, const std::string& why) {
    return "The old \"" + name + "\" " + why + "; it is kept as \"" + asideName + "\".";
}

}  // namespace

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
    m_madeTop.reset();
    reportFileProgress(0);
    replaceThenSend(m_items[m_index]);
}

void TransferRun::replaceThenSend(const Item& item) {
    if (!item.replaces) return send(item);
    if (!item.isFolder && SingleFileTransfer::replacesInOneStep(item.source, m_destination, *item.replaces)) {
        // The destination takes the new content in one step of its own: nothing is set aside.
        return copyFile(item.source, m_destination, m_kind, [self = shared_from_this(), item] {
            self->itemArrived(item, self->m_itemWhole);
        }, item.replaces);
    }
    const std::string name = item.replaces->name;
    const FileAddress existing{m_destination.storage, m_destination.folder, name, item.replaces->id, {}};
    const std::string asideName = asideNameFor(name);
    m_settingAside = true;
    auto self = shared_from_this();
    auto setAside = [self, item, existing, asideName](bool done, const std::string& problem) {
        self->m_settingAside = false;
        if (done) {
            FileAddress aside = existing;
            aside.name = asideName;
            self->m_aside = aside;
            self->m_asideName = existing.name;
        }
        // Stopped meanwhile: the old item goes back to its name before the run ends.
        if (self->m_phase == Phase::Restoring) return self->putBackReplaced(std::exchange(self->m_whenPutBack, nullptr));
        if (!done)
            return self->fail("Error", "\"" + item.replaces->name + "\" could not be replaced: " + problem, item.replaces->name);
        self->send(item);
    };
    m_asideRequests->rename(existing, asideName, [self, existing, asideName, setAside](Result<std::string> renamed) {
        if (renamed.ok()) return setAside(true, {});
        // A lost answer does not say the rename did not happen: the folder is read to know where the old item is.
        self->m_asideRequests->list(self->m_destination, [existing, asideName, setAside, problem = renamed.error().message](
                                                             Result<std::vector<StorageRequests::Entry>> listed) {
            bool movedAside = false;
            if (listed.ok()) {
                for (const auto& entry : listed.value())
                    movedAside = movedAside || (entry.name == asideName && (existing.itemId.empty() || entry.id == existing.itemId));
            }
            setAside(movedAside, problem);
        });
    });
}

void TransferRun::send(const Item& item) {
    if (!item.isFolder) {
        return copyFile(item.source, m_destination, m_kind, [self = shared_from_this(), item] {
            // A single-file move has removed its own source once the file arrived.
            self->dropReplaced([self, item] { self->itemArrived(item, self->m_itemWhole); });
        });
    }
    if (serviceTakesWholeFolder()) return sendFolderWhole(item);
    const FolderAddress source = item.source.storage == Storage::Device || item.source.storage == Storage::Dropbox
                                     ? FolderAddress{item.source.storage, item.source.folder.empty()
                                                                              ? item.source.name
                                                                              : item.source.folder + "/" + item.source.name}
                                     : FolderAddress{item.source.storage, item.source.itemId};
    copyFolder(source, m_destination, item.source.name, [self = shared_from_this(), item] {
        self->dropReplaced([self, item] {
            if (self->m_kind == Kind::Copy || !self->m_itemWhole) return self->itemArrived(item, self->m_itemWhole);
            // Every file of the folder has arrived: only now may the source folder go.
            self->m_requests->remove(item.source, [self, item](Status status) {
                if (!status.ok())
                    return self->fail("Error", "\"" + item.source.name + "\" was copied, but could not be removed from " +
                                                   std::string(storageTitle(item.source.storage)) + ".",
                                      item.source.name);
                self->itemArrived(item, true);
            });
        });
    });
}

void TransferRun::dropReplaced(Next then) {
    m_madeTop.reset();
    if (!m_aside) return then();
    const FileAddress aside = *std::exchange(m_aside, std::nullopt);
    const std::string name = m_asideName;
    if (!m_itemWhole) {
        // The new one lacks what could not be copied: the old one is not the person's to lose for it.
        m_outcome.notes.push_back(keptNote(name, aside.name, "was not removed, as the new one is not complete"));
        return then();
    }
    m_requests->remove(aside, [self = shared_from_this(), aside, name, then](Status removed) {
        if (!removed.ok()) self->m_outcome.notes.push_back(keptNote(name, aside.name, "could not be removed"));
        then();
    });
}

void TransferRun::stopWork() {
    m_requests->cancel();
    cancelFiles();
    m_requests = StorageRequests::create();
}

void TransferRun::stopAndPutBack(Next then) {
    m_phase = Phase::Restoring;
    m_progress = nullptr;
    stopWork();
    if (m_settingAside) {
        m_whenPutBack = std::move(then);
        return;
    }
    putBackReplaced(std::move(then));
}

void TransferRun::putBackReplaced(Next then) {
    if (!m_aside) return then();
    const FileAddress aside = *std::exchange(m_aside, std::nullopt);
    const std::string name = m_asideName;
    auto giveNameBack = [self = shared_from_this(), aside, name, then] {
        self->m_asideRequests->rename(aside, name, [self, aside, name, then](Result<std::string> renamed) {
            if (renamed.ok()) return then();
            // A lost answer does not say the rename did not happen: the folder is read to tell the person true.
            self->m_asideRequests->list(self->m_destination, [self, aside, name, then](
                                                                 Result<std::vector<StorageRequests::Entry>> listed) {
                bool stillAside = !listed.ok();
                if (listed.ok()) {
                    for (const auto& entry : listed.value())
                        stillAside = stillAside || (entry.name == aside.name && (aside.itemId.empty() || entry.id == aside.itemId));
                }
                if (stillAside) self->m_outcome.notes.push_back(keptNote(name, aside.name, "could not be put back"));
                then();
            });
        });
    };
    const auto partial = std::exchange(m_madeTop, std::nullopt);
    if (!partial) return giveNameBack();
    // Only the folder this run made goes, and only to free the name for the one it was to replace.
    m_asideRequests->remove(*partial, [self = shared_from_this(), aside, name, then, giveNameBack](Status removed) {
        if (removed.ok()) return giveNameBack();
        self->m_outcome.notes.push_back(keptNote(name, aside.name, "could not be put back"));
        then();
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

void TransferRun::fail(std::string title, std::string message, std::string failedName) {
    if (!stillRunning()) return;
    platform::foundation::log("transfer run: " + (failedName.empty() ? "" : "\"" + failedName + "\": ") + message);
    m_outcome.succeeded = false;
    m_outcome.title = std::move(title);
    m_outcome.message = std::move(message);
    m_outcome.failedName = std::move(failedName);
    // The other files in flight and the walk through the folders stop here: nothing goes on after a failure.
    stopAndPutBack([self = shared_from_this()] { self->end(); });
}

void TransferRun::finish() {
    m_outcome.succeeded = true;
    cancelFiles();
    end();
}

void TransferRun::end() {
    m_phase = Phase::Ended;
    auto finished = std::move(m_finished);
    m_progress = nullptr;
    if (finished) finished(m_outcome);
}

void TransferRun::cancel(Settled settled) {
    if (!stillRunning()) return;
    m_finished = nullptr;
    stopAndPutBack([self = shared_from_this(), settled = std::move(settled)] {
        self->m_phase = Phase::Ended;
        if (settled) settled(self->m_outcome.notes);
    });
}
