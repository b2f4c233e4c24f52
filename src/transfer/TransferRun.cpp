#include "transfer/TransferRun.h"

#include <algorithm>
#include <utility>

#include "actions/FailureCause.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "actions/MovedSourceTexts.h"
#include "actions/ReplaceTexts.h"
#include "state/MovedSourceJournal.h"
#include "state/WrittenLog.h"
#include "transfer/CancelledUploadLanding.h"
#include "transfer/MovedSourceCleanup.h"
#include "transfer/ReplaceSettle.h"

using platform::foundation::Result;
using platform::foundation::Status;

namespace {

// What the person reads when a step of a replace could not be taken: the record stays, and the next
// start settles the folder from what it finds then.
std::string unsettledNote(const std::string& name, const std::vector<std::string>& why) {
    std::string text = "\"" + name + "\" could not be settled now";
    for (const auto& reason : why) text += " (" + reason + ")";
    return text + "; Velt Files puts it right when it next starts.";
}

// What the person reads when a folder that had no old item to replace found its name taken once whole.
std::string nameTakenNote(const ReplaceRecord& record, TransferRun::Kind kind) {
    return "\"" + record.name + "\" was not " + (kind == TransferRun::Kind::Move ? "moved" : "copied") +
           ": an item of that name came into the folder on " + std::string(storageTitle(record.storage)) +
           " meanwhile, so it was left as it is and what had arrived was taken away.";
}

}  // namespace

std::shared_ptr<TransferRun> TransferRun::create(std::vector<Item> items, FolderAddress destination, Kind kind,
                                                 CloudSignIns signIns) {
    return std::shared_ptr<TransferRun>(new TransferRun(std::move(items), std::move(destination), kind, std::move(signIns)));
}

TransferRun::TransferRun(std::vector<Item> items, FolderAddress destination, Kind kind, CloudSignIns signIns)
    : m_items(std::move(items)), m_destination(std::move(destination)), m_kind(kind), m_signIns(std::move(signIns)) {}

TransferRun::~TransferRun() {
    m_letGoAtEnd.cancel();
    m_requests->cancel();
    cancelFiles();
}


void TransferRun::start(Progress progress, Finished finished) {
    if (m_phase != Phase::Ready) return;
    m_progress = std::move(progress);
    m_finished = std::move(finished);
    m_phase = Phase::Running;
    // The walk's listings and folders, and the steps of a replace, may wait on a service as a file does.
    m_requests->whenWaiting(m_waiting);
    m_asideRequests->whenWaiting(m_waiting);
    m_letGoAtEnd = platform::foundation::RunLoop::main().postAtShutDown(
        [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->letGoAtProgramEnd();
        },
        "transfer run at the end");
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this()] {
            if (self->stillRunning()) self->nextItem();
        },
        "transfer run first item");
}

void TransferRun::nextItem() {
    if (m_index >= m_items.size()) return finish();
    m_itemWhole = true;
    m_replaceSettled = true;
    m_itemNotes.clear();
    reportFileProgress(0);
    const Item& item = m_items[m_index];
    if (!item.source.isFolder) return replaceThenSend(item);
    // A folder already gone is refused before anything is recorded, set aside or made there.
    confirmDestination(item, DestinationChange::BeforeSending, [self = shared_from_this(), item] { self->replaceThenSend(item); });
}

void TransferRun::replaceThenSend(const Item& item) {
    if (!item.replaces) {
        if (item.source.isFolder && !serviceTakesWholeFolder()) return arriveUnderScratchName(item);
        return send(item);
    }
    if (!item.source.isFolder && SingleFileTransfer::replacesInOneStep(item.source.address, m_destination, *item.replaces)) {
        // The destination takes the new content in one step of its own: nothing is set aside.
        return copyFile(item.source, m_destination, m_kind, [self = shared_from_this(), item] {
            self->itemArrived(item, self->m_itemWhole);
        }, item.replaces);
    }
    ReplacedItem old(StorageRequests::listedItem(m_destination, *item.replaces));
    old.contentRevision = item.replaces->contentRevision;
    ReplaceRecord record(m_destination.storage, m_destination.folder, item.replaces->name, std::move(old));
    record.tag = ReplaceJournal::freshTag();
    // A folder copied file by file grows under a name of its own until it is whole, and so does a file
    // uploaded from another storage until the service has it checked; what a service copies or moves
    // within itself comes in under the name once the old item has stepped aside.
    const bool builtUnderScratchName =
        item.source.isFolder ? !serviceTakesWholeFolder() : item.source.address.storage != m_destination.storage;
    record.style = builtUnderScratchName ? ReplaceRecord::Style::Scratch : ReplaceRecord::Style::InPlace;
    record.move = m_kind == Kind::Move && !builtUnderScratchName;
    if (record.move) {
        // The service's own move keeps the item's identity: the new item is the source as listed.
        record.arrivingId = item.source.id.empty() ? item.source.address.itemId : item.source.id;
        record.arrivingDevice = item.source.device;
    }
    record.byMove = m_kind == Kind::Move;
    if (record.byMove) {
        record.movedFrom = item.source.address.storage;
        record.movedSource = item.source.address;
    }
    record.step = ReplaceRecord::Step::Building;
    // Recorded before the folder is touched, so that a stop at any moment after is put right at the next start.
    if (auto recorded = ReplaceJournal::record(record); !recorded.ok())
        return fail("Error", stepFailedText("\"" + record.name + "\"", "replaced", recorded.error()), record.name);
    m_replace = record;
    if (builtUnderScratchName) return send(item);

    ++m_stepsInFlight;
    // Bound to the item as the person's listing showed it: one changed, moved away or replaced since
    // is not set aside, and nothing comes in under its name.
    m_asideRequests->rename(StorageRequests::listedItem(m_destination, *item.replaces), record.asideName(),
                            [self = shared_from_this(), item](Result<std::string> renamed) {
        if (self->stepAnswered()) return;
        // A folder is named, as a folder built file by file is when its replace is refused; a file is
        // "This file", as every pair's one-step replace says it.
        if (!renamed.ok() && StorageRequests::isChangedSinceListed(renamed.error()))
            return self->fail("Message",
                              item.replaces->isFolder
                                  ? namedReplaceRefusedText(item.replaces->name, true, self->m_destination.storage)
                                  : replaceRefusedText(false, self->m_destination.storage),
                              item.replaces->name);
        // A failed or lost answer: the settling reads the folder to know where the old item is.
        if (!renamed.ok())
            return self->fail("Error", stepFailedText("\"" + item.replaces->name + "\"", "replaced", renamed.error()),
                              item.replaces->name);
        ++self->m_stepsInFlight;
        ReplaceSettle::recordAsideVersion(self->m_asideRequests, *self->m_replace, [self, item](Result<ReplaceRecord> recorded) {
            if (recorded.ok() && self->m_replace) self->m_replace = recorded.value();
            if (self->stepAnswered()) return;
            if (!recorded.ok())
                return self->fail("Error", stepFailedText("\"" + item.replaces->name + "\"", "replaced", recorded.error()),
                                  item.replaces->name);
            self->send(item);
        });
    });
}

void TransferRun::arriveUnderScratchName(const Item& item) {
    ReplaceRecord record = ReplaceRecord::arrival(m_destination.storage, m_destination.folder, item.source.name());
    record.byMove = m_kind == Kind::Move;
    if (record.byMove) {
        record.movedFrom = item.source.address.storage;
        record.movedSource = item.source.address;
    }
    record.tag = ReplaceJournal::freshTag();
    record.style = ReplaceRecord::Style::Scratch;
    record.step = ReplaceRecord::Step::Building;
    // Recorded before the folder is made, so that a stop at any moment after takes away a partial one.
    if (auto recorded = ReplaceJournal::record(record); !recorded.ok())
        return fail("Error", stepFailedText("\"" + record.name + "\"", "copied", recorded.error()), record.name);
    m_replace = record;
    send(item);
}

bool TransferRun::stepAnswered() {
    --m_stepsInFlight;
    if (m_phase != Phase::Restoring) return false;
    // Stopped meanwhile: once no step of the replace is on its way, the folder is put back as it was.
    if (m_stepsInFlight == 0 && m_whenPutBack) putBackReplaced(std::exchange(m_whenPutBack, nullptr));
    return true;
}

std::string TransferRun::topFolderName(const Item& item) const {
    if (m_replace && m_replace->style == ReplaceRecord::Style::Scratch) return m_replace->arrivingName();
    return item.source.name();
}

void TransferRun::keepMovedItemsId(const Item& item) {
    // A service's own move takes the item itself there, by the identifier it had.
    const bool movedWithin = m_kind == Kind::Move && item.source.address.storage == m_destination.storage;
    const std::string& id = item.source.id.empty() ? item.source.address.itemId : item.source.id;
    if (movedWithin && !id.empty()) m_outcome.storedIds.push_back(id);
}

void TransferRun::send(const Item& item) {
    if (!item.source.isFolder && m_replace && m_replace->style == ReplaceRecord::Style::Scratch)
        return sendFileUnderScratchName(item);
    if (!item.source.isFolder) {
        keepMovedItemsId(item);
        return copyFile(item.source, m_destination, m_kind, [self = shared_from_this(), item] {
            // A single-file move has removed its own source once the file arrived, unless it changed meanwhile.
            self->completeReplace([self, item] { self->itemArrived(item, self->m_itemWhole); });
        });
    }
    if (serviceTakesWholeFolder()) return sendFolderWhole(item);
    const FolderAddress source = item.source.address.storage == Storage::Device || item.source.address.storage == Storage::Dropbox
                                     ? FolderAddress{item.source.address.storage, item.source.address.folder.empty()
                                                                              ? item.source.name()
                                                                              : item.source.address.folder + "/" + item.source.name()}
                                     : FolderAddress{item.source.address.storage, item.source.address.itemId};
    copyFolder(item.source, source, m_destination, topFolderName(item), [self = shared_from_this(), item] {
        self->checkFolderStillMade(item, [self, item] { self->confirmDestination(item, DestinationChange::OnceSent, [self, item] {
            self->completeReplace([self, item] {
                // A replace put back for want of them has taken the new folder away again: its note says so.
                if (self->m_kind == Kind::Move && !self->m_itemWhole && self->m_replaceSettled)
                    self->keepSource(item, "\"" + item.source.name() + "\" was copied to " +
                                               std::string(storageTitle(self->m_destination.storage)) +
                                               ", but its source was not removed: some items in it cannot be copied there.");
                if (self->m_kind == Kind::Copy || !self->m_itemWhole || !self->m_replaceSettled)
                    return self->itemArrived(item, self->m_itemWhole && self->m_replaceSettled);
                self->removeMovedSource(item);
            });
        }); });
    });
}

void TransferRun::sendFileUnderScratchName(const Item& item) {
    // Recorded before it goes: should a stop cut off the answer, what the service made of it is known
    // by holding what was sent.
    if (auto recorded = WrittenLog::willSendInCloud(m_replace->tag, "", item.source.address); !recorded.ok())
        return fail("Error", stepFailedText("\"" + m_replace->name + "\"", "replaced", recorded.error()), m_replace->name);
    // Sent as a copy: a move's source goes only once the new file stands in the old one's place.
    copyFile(item.source, m_destination, Kind::Copy, [self = shared_from_this(), item] {
        self->completeReplace([self, item] {
            if (!self->m_replaceSettled) return self->itemArrived(item, false);
            if (self->m_kind == Kind::Copy) return self->itemArrived(item, true);
            self->removeMovedFile(item);
        });
    }, std::nullopt, m_replace->arrivingName());
}

void TransferRun::removeMovedFile(const Item& item) {
    if (!recordSourceRemoval(item)) return;
    // Bound to the source as listed: whatever was saved over it, took its name or moved it meanwhile stays.
    m_requests->remove(item.source, [self = shared_from_this(), item](Status removed) {
        self->endSourceRemoval();
        const std::string destination(storageTitle(self->m_destination.storage));
        const std::string from(storageTitle(item.source.address.storage));
        if (!removed.ok() && StorageRequests::isChangedSinceListed(removed.error())) {
            self->keepSource(item, "\"" + platform::foundation::displayableName(item.source.name()) + "\" was copied to " + destination +
                                       ". " + changedSinceListedText(item.source.name(), "removed from " + from));
            return self->itemArrived(item, true);
        }
        if (!removed.ok())
            return self->fail("Error", "The file was copied to " + destination + ", but error while deleting file from " +
                                           from + ".",
                              item.source.name());
        self->itemArrived(item, true);
    }, StorageRequests::Removal::ToTrash);
}

void TransferRun::removeMovedSource(const Item& item) {
    const auto cleanup = std::exchange(m_movedSource, nullptr);
    if (!cleanup) return itemArrived(item, true);
    if (!recordSourceRemoval(item)) return;
    // Every file of the folder has arrived: only now may what was copied go, and nothing else.
    m_movedSource = cleanup;
    cleanup->run([self = shared_from_this(), item](const std::vector<std::string>& stayed) {
        self->endSourceRemoval();
        self->m_movedSource.reset();
        if (!stayed.empty()) {
            std::string names;
            for (const auto& name : stayed) names += (names.empty() ? "" : ", ") + ("\"" + name + "\"");
            self->keepSource(item, "\"" + item.source.name() + "\" was copied; these stayed in " +
                                       std::string(storageTitle(item.source.address.storage)) +
                                       ", as they could not be removed or came in while it was copied: " + names + ".");
        }
        self->itemArrived(item, true);
    });
}

bool TransferRun::recordSourceRemoval(const Item& item) {
    MovedSourceRecord record;
    record.tag = ReplaceJournal::freshTag();
    record.name = item.source.name();
    record.from = item.source.address.storage;
    record.to = m_destination.storage;
    record.isFolder = item.source.isFolder;
    record.source = item.source.address;
    record.told = m_itemNotes;
    if (auto recorded = MovedSourceJournal::record(record); !recorded.ok()) {
        // Unrecorded, a stop in the middle would leave a half-emptied source that nothing explains.
        fail("Error", "\"" + record.name + "\" was copied to " + std::string(storageTitle(record.to)) +
                          ", but its source was not removed: " + causeClause(recorded.error()) + ".", record.name);
        return false;
    }
    m_sourceRemoval = record;
    return true;
}

void TransferRun::endSourceRemoval() {
    if (const auto removal = std::exchange(m_sourceRemoval, std::nullopt)) MovedSourceJournal::forget(removal->tag);
}

void TransferRun::keepSource(const Item& item, std::string note) {
    m_outcome.notes.push_back(std::move(note));
    m_outcome.sourcesKept.push_back(item.source.name());
}

void TransferRun::keepArrivingId(const std::string& id) {
    if (!m_replace || id.empty() || m_replace->arrivingId == id) return;
    m_replace->arrivingId = id;
    // By it alone the settle, now or at the next start, knows the new file from anything else.
    (void)ReplaceJournal::record(*m_replace);
}

void TransferRun::learnArrived(Next then) {
    if (!m_replace) return then();
    const ReplaceRecord& record = *m_replace;
    // A service's own copy answers with a name only: what stands under it right after is taken for the
    // copy. One item put there by another in that one listing's time would be taken for it too.
    const bool copiedInOneStep = record.style == ReplaceRecord::Style::InPlace && !record.move && record.storage != Storage::Device;
    if (!copiedInOneStep || !record.arrivingId.empty()) return then();
    m_asideRequests->list(m_destination, [self = shared_from_this(), then](Result<std::vector<StorageRequests::Entry>> listed) {
        if (listed.ok() && self->m_replace) {
            const auto& old = self->m_replace->old;
            for (const auto& entry : listed.value())
                if (entry.name == self->m_replace->name && (!old || entry.id != old->id)) {
                    self->keepArrivingId(entry.id);
                    // The copied file as it stands right after: a put-back removes it only in that version.
                    if (!entry.isFolder) self->keepWritten(self->m_replace->tag, "", entry);
                }
        }
        // Unknown, the new item is never taken for another: the settle keeps the old one aside and says so.
        then();
    });
}

void TransferRun::completeReplace(Next then) {
    m_replaceSettled = true;
    if (!m_replace) return then();
    ++m_stepsInFlight;
    learnArrived([self = shared_from_this(), then] {
        if (self->stepAnswered()) return;
        self->finishReplace(then);
    });
}

void TransferRun::finishReplace(Next then) {
    ReplaceRecord record = *m_replace;
    auto way = ReplaceSettle::Way::Finish;
    if (!m_itemWhole && record.old) {
        // The new one lacks what could not be copied: the old one is not the person's to lose for it.
        way = ReplaceSettle::Way::PutBack;
        record.step = ReplaceRecord::Step::Undoing;
        m_outcome.notes.push_back("The old \"" + record.name + "\" was kept, as the new one is not complete.");
    } else {
        record.step = ReplaceRecord::Step::Complete;
    }
    if (auto recorded = ReplaceJournal::record(record); !recorded.ok()) {
        // Without a record of this step, a stop could not tell a whole new item from a partial one.
        return fail("Error", stepFailedText("\"" + record.name + "\"", "replaced", recorded.error()), record.name);
    }
    // Kept while the finish goes: a Cancel meanwhile stops it and puts the old item back from it.
    m_replace = record;
    ++m_stepsInFlight;
    m_finishing = ReplaceSettle::run(record, way, [self = shared_from_this(), record, then](const ReplaceSettle::Outcome& outcome) {
        self->m_finishing.reset();
        if (outcome.stopped) {
            self->m_replace = outcome.record;
        } else {
            self->m_replace.reset();
        }
        self->m_replaceSettled = outcome.settled && outcome.way == ReplaceSettle::Way::Finish;
        const bool changed = outcome.settled && outcome.changedSinceListed;
        // A file uploaded under its scratch name is refused in the words of a one-step replace's refusal.
        const bool oldFile = record.old && !record.old->isFolder;
        const bool refusedAsAFile = changed && oldFile && record.style == ReplaceRecord::Style::Scratch &&
                                    outcome.way == ReplaceSettle::Way::PutBack && !outcome.keptOld;
        if (!outcome.settled && !outcome.stopped) self->m_outcome.notes.push_back(unsettledNote(record.name, outcome.notes));
        if (!outcome.newKeptBecause.empty()) self->m_outcome.notes.push_back(outcome.newKeptBecause);
        if (!outcome.newKeptAs.empty()) self->m_outcome.keptForOthers.push_back(outcome.newKeptAs);
        std::optional<std::string> keptAside;
        if (outcome.keptNewer) keptAside = oldKeptNewerText(record.name, outcome.kept(), record.storage);
        else if (outcome.keptOld) keptAside = oldKeptAsideText(record.name, outcome.kept(), record.storage);
        if (keptAside) {
            self->m_outcome.notes.push_back(*keptAside);
            // Told at the next start too, should a stop come before a move's source has gone.
            self->m_itemNotes.push_back(*keptAside);
        } else if (changed && !refusedAsAFile)
            self->m_outcome.notes.push_back(namedReplaceRefusedText(record.name, !oldFile, record.storage));
        if (self->m_phase == Phase::Restoring && self->m_replaceSettled) self->cancelledOnceReplaced(record);
        if (self->stepAnswered()) return;
        if (refusedAsAFile) return self->fail("Message", replaceRefusedText(false, record.storage), record.name);
        if (outcome.settled && outcome.nameTaken)
            return self->fail("Message", nameTakenNote(record, self->m_kind), record.name);
        then();
    }, ReplaceSettle::Record::ForgetWhenSettled, m_signIns);
    // Its waits are the run's: shown as the files' are, and a Cancel does not sit them out.
    m_finishing->whenWaiting(m_waiting);
}

void TransferRun::cancelledOnceReplaced(const ReplaceRecord& record) {
    if (m_finished) return;
    m_outcome.cancelled = Outcome::Cancelled::AlreadyArrived;
    m_outcome.notes.push_back(alreadyReplacedText(record.name));
    // A move's source goes only after its replace finished, and a cancelled run takes no further step;
    // a service's own move took it along as the new item.
    if (record.byMove && !record.move && record.movedFrom)
        m_outcome.notes.push_back(cancelledMoveKeptSourceText(record.name, *record.movedFrom));
}

void TransferRun::stopWork() {
    if (const auto cleanup = std::exchange(m_movedSource, nullptr)) cleanup->cancel();
    m_requests->cancel();
    // A source cut off in the middle of its removal is the person's to know of now, not the next start's,
    // as a look finds it once the work has stopped.
    if (m_sourceRemoval) m_cutSources.push_back(*m_sourceRemoval);
    endSourceRemoval();
    // A file moved on its own says where it is when it had arrived.
    for (const auto& file : std::exchange(m_files, {}))
        if (auto left = file->cancel()) m_cutSources.push_back(std::move(*left));
    cancelFiles();
    m_requests = StorageRequests::create(m_signIns);
}

void TransferRun::leaveUploadToLand() {
    const bool uploadUnderScratchName = m_replace && m_replace->style == ReplaceRecord::Style::Scratch &&
                                        m_index < m_items.size() && !m_items[m_index].source.isFolder;
    // The item's one transfer, unless it has answered already.
    if (!uploadUnderScratchName || m_files.empty()) return;
    const auto upload = m_files.front();
    m_files.erase(m_files.begin());
    keepArrivingId(upload->storedId());
    auto landing = CancelledUploadLanding::create(*m_replace, m_signIns);
    const auto left = upload->cancelLeavingLanding(
        [landing](Result<StorageRequests::Entry> made) { landing->landed(std::move(made)); });
    m_uploadMayLand = left != SingleFileTransfer::Left::Nothing;
    if (left == SingleFileTransfer::Left::Landing) m_landing = std::move(landing);
}

void TransferRun::stopAndPutBack(Next then) {
    m_phase = Phase::Restoring;
    m_progress = nullptr;
    if (m_finishing) m_finishing->stop();
    leaveUploadToLand();
    leaveFolderFilesToLand();
    stopWork();
    then = [self = shared_from_this(), then = std::move(then)] { self->lookAtCutSources(then); };
    if (m_stepsInFlight > 0) {
        m_whenPutBack = std::move(then);
        return;
    }
    putBackReplaced(std::move(then));
}

void TransferRun::lookAtCutSources(const Next& then) {
    auto cut = std::exchange(m_cutSources, {});
    if (cut.empty()) return then();
    std::vector<std::optional<FileAddress>> sources;
    for (const auto& record : cut) sources.push_back(record.source);
    lookWhereItemsStand(std::move(sources), [self = shared_from_this(), cut = std::move(cut), then](std::vector<Standing> found) {
        for (std::size_t i = 0; i < cut.size(); ++i) self->m_outcome.notes.push_back(cancelledMoveText(cut[i], found[i]));
        then();
    });
}

void TransferRun::putBackReplaced(Next then) {
    if (!m_replace) return then();
    ReplaceRecord record = *std::exchange(m_replace, std::nullopt);
    record.step = ReplaceRecord::Step::Undoing;
    // Without this record a stop now would finish a replace the person no longer wants; the old
    // record still says to undo a partial one, which is the same way.
    (void)ReplaceJournal::record(record);
    const auto keep = std::exchange(m_uploadMayLand, false) ? ReplaceSettle::Record::Keep : ReplaceSettle::Record::ForgetWhenSettled;
    auto landing = std::exchange(m_landing, nullptr);
    ReplaceSettle::run(record, ReplaceSettle::Way::PutBack, [self = shared_from_this(), record, then, landing](const ReplaceSettle::Outcome& outcome) {
        if (landing) landing->putBackEnded(outcome.settled);
        if (!outcome.settled) self->m_outcome.notes.push_back(unsettledNote(record.name, outcome.notes));
        // A failed run says the old file is still there: an upload that failed may have reached the
        // service, damaged, before it was taken away. A cancelled run has no answer to say it in.
        const bool uploadedFile = record.old && !record.old->isFolder && record.style == ReplaceRecord::Style::Scratch;
        if (outcome.settled && outcome.way == ReplaceSettle::Way::PutBack && uploadedFile && self->m_finished)
            self->m_outcome.notes.push_back("The old \"" + record.name + "\" is kept as it was.");
        if (!outcome.newKeptBecause.empty()) self->m_outcome.notes.push_back(outcome.newKeptBecause);
        if (!outcome.newKeptAs.empty()) self->m_outcome.keptForOthers.push_back(outcome.newKeptAs);
        if (outcome.keptNewer) self->m_outcome.notes.push_back(oldKeptNewerText(record.name, outcome.kept(), record.storage));
        else if (outcome.keptOld) self->m_outcome.notes.push_back(oldKeptAsideText(record.name, outcome.kept(), record.storage));
        if (!self->m_finished && outcome.settled && record.old && outcome.way == ReplaceSettle::Way::PutBack && !outcome.keptOld)
            self->m_outcome.cancelled = Outcome::Cancelled::OldPutBack;
        // A moved source that had come in under the name stays there: the replace was finished instead.
        if (!self->m_finished && outcome.settled && outcome.way == ReplaceSettle::Way::Finish) self->cancelledOnceReplaced(record);
        then();
    }, keep, m_signIns);
}

void TransferRun::itemArrived(const Item& item, bool whole) {
    if (whole) m_outcome.arrived.push_back(item.source.name());
    ++m_index;
    nextItem();
}

void TransferRun::letGoAtProgramEnd() {
    m_phase = Phase::Ended;
    m_progress = nullptr;
    m_finished = nullptr;
    m_whenPutBack = nullptr;
    if (const auto cleanup = std::exchange(m_movedSource, nullptr)) cleanup->cancel();
    m_landing.reset();
    // The settle finishing a replace takes no further step: its requests end with the program, and
    // its record stays for the next start.
    m_finishing.reset();
    m_asideRequests->cancel();
    m_requests->cancel();
    // What a file's move or a source's removal recorded stays for the next start to tell.
    m_sourceRemoval.reset();
    for (const auto& file : m_files) file->letGoAtProgramEnd();
    cancelFiles();
}

void TransferRun::reportFileProgress(double fraction) {
    if (!m_progress || m_items.empty() || m_index >= m_items.size()) return;
    m_progress((static_cast<double>(m_index) + fraction) / static_cast<double>(m_items.size()), m_items[m_index].source.name());
}

void TransferRun::fail(std::string title, std::string message, std::string failedName,
                       std::optional<platform::foundation::Error> clientError) {
    if (!stillRunning()) return;
    platform::foundation::log("transfer run: " + (failedName.empty() ? "" : "\"" + failedName + "\": ") + message);
    m_outcome.succeeded = false;
    m_outcome.title = std::move(title);
    m_outcome.message = std::move(message);
    m_outcome.failedName = std::move(failedName);
    m_outcome.clientError = std::move(clientError);
    // The other files in flight and the walk through the folders stop here: nothing goes on after a failure.
    stopAndPutBack([self = shared_from_this()] { self->end(); });
}

void TransferRun::failOn(FailedRequest request, platform::foundation::Error cause, std::string failedName) {
    if (!stillRunning()) return;
    m_outcome.failedRequest = request;
    const std::string said = cause.message;
    fail({}, said, std::move(failedName), std::move(cause));
}

void TransferRun::failOnCheckAfter(platform::foundation::Error cause, std::string failedName) {
    if (m_replace) return failOn(FailedRequest::FolderCheck, std::move(cause), std::move(failedName));
    if (!stillRunning()) return;
    m_outcome.arrivedUnchecked = true;
    const std::string said = cause.message;
    fail({}, said, std::move(failedName), std::move(cause));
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

void TransferRun::noteItemInHandAtCancel(const Item& item) {
    const auto anyFile = [this](auto test) { return std::any_of(m_files.begin(), m_files.end(), test); };
    const bool file = !item.source.isFolder;
    if (file && anyFile([](const auto& transfer) { return transfer->storeAnswered(); })) {
        m_outcome.answered.push_back(item.source.name());
        // The destination's own one-step replace has answered: the new file stands in the old one's place.
        if (item.replaces && !m_replace) {
            m_outcome.cancelled = Outcome::Cancelled::AlreadyArrived;
            m_outcome.notes.push_back(alreadyReplacedText(item.source.name()));
        }
        return;
    }
    // Its sending had gone out with no answer yet: it may still arrive, but its answer is not heard
    // now. A folder copied file by file takes its name only once whole, and a Cancel takes it away before.
    if ((file && anyFile([](const auto& transfer) { return transfer->mayArriveUnanswered(); })) || m_wholeFolderSent)
        m_outcome.unanswered.push_back(item.source.name());
}

void TransferRun::cancel(Settled settled) {
    if (!stillRunning()) return;
    m_finished = nullptr;
    m_outcome.cancelled = Outcome::Cancelled::NothingOfItArrived;
    if (m_index < m_items.size()) noteItemInHandAtCancel(m_items[m_index]);
    stopAndPutBack([self = shared_from_this(), settled = std::move(settled)] {
        self->m_phase = Phase::Ended;
        if (settled) settled(self->m_outcome.notes);
    });
}
