#include "transfer/TransferRun.h"

#include <algorithm>
#include <map>
#include <utility>

#include "actions/FailureCause.h"
#include "platform/foundation/Error.h"
#include "actions/ProgramsOwnItems.h"
#include "platform/foundation/RunLoop.h"
#include "state/WrittenLog.h"
#include "transfer/MovedSourceCleanup.h"

using platform::foundation::Result;

namespace {

// Enough to keep the connection busy while answers travel; few enough not to crowd a service.
constexpr std::size_t kFilesInFlight = 4;

bool namedByPath(Storage storage) { return storage == Storage::Device || storage == Storage::Dropbox; }

std::string joined(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

FolderAddress folderInside(const FolderAddress& parent, const StorageRequests::Entry& entry) {
    return namedByPath(parent.storage) ? FolderAddress{parent.storage, joined(parent.folder, entry.name)}
                                         : FolderAddress{parent.storage, entry.id};
}

FileAddress fileInside(const FolderAddress& parent, const StorageRequests::Entry& entry) {
    if (namedByPath(parent.storage)) return {parent.storage, parent.folder, entry.name, {}, {}};
    return {parent.storage, {}, entry.name, entry.id, entry.address};
}

}  // namespace

void TransferRun::leaveFolderFilesToLand() {
    if (!recordsWrittenInCloud()) return;
    // The put-back waits for each upload whose every byte has gone: what the service made of it is
    // recorded as the program's, and goes with the rest (on Dropbox, which makes the folders of an
    // upload's path again, never after the folder it would bring back).
    std::erase_if(m_files, [this](const std::shared_ptr<SingleFileTransfer>& upload) {
        const FolderAddress into = upload->destination();
        const auto left = upload->cancelLeavingLanding([self = shared_from_this(), into](Result<StorageRequests::Entry> made) {
            if (made.ok()) self->recordWritten(into, made.value());
            self->stepAnswered();
        });
        if (left != SingleFileTransfer::Left::Landing) return false;
        ++m_stepsInFlight;
        return true;
    });
}

bool TransferRun::recordsWrittenInCloud() const {
    return m_replace && m_replace->style == ReplaceRecord::Style::Scratch && m_destination.storage != Storage::Device &&
           m_index < m_items.size() && m_items[m_index].source.isFolder;
}

bool TransferRun::recordSending(const FolderAddress& into, const std::string& name, const std::optional<FileAddress>& from) {
    const auto holder = m_writtenBelow.find(into.folder);
    if (!m_replace || holder == m_writtenBelow.end()) return true;
    const auto recorded = WrittenLog::willSendInCloud(m_replace->tag, joined(holder->second, name), from);
    if (recorded.ok()) return true;
    const std::string shown = m_replace->name;
    fail("Error", stepFailedText("\"" + shown + "\"", "copied", recorded.error()), shown);
    return false;
}

void TransferRun::recordWritten(const FolderAddress& into, const StorageRequests::Entry& made, bool top) {
    if (!m_replace) return;
    const auto holder = m_writtenBelow.find(into.folder);
    if (!top && holder == m_writtenBelow.end()) return;
    const std::string path = top ? std::string() : joined(holder->second, made.name);
    if (made.isFolder) m_writtenBelow[folderInside(into, made).folder] = path;
    if (!made.isFolder && made.id.empty()) return recordCopied(into, made.name, path);
    keepWritten(m_replace->tag, path, made);
}

void TransferRun::recordCopied(const FolderAddress& into, const std::string& name, const std::string& path) {
    // A step of the replace: a put-back waits until what the copy made is recorded.
    ++m_stepsInFlight;
    m_asideRequests->list(into, [self = shared_from_this(), name, path, tag = m_replace->tag](
                                    Result<std::vector<StorageRequests::Entry>> listed) {
        // What stands under the name right after is taken for the copy. Unread, it is not the program's
        // as far as its record knows, and stays.
        const auto& entries = listed.ok() ? listed.value() : std::vector<StorageRequests::Entry>{};
        const auto copy = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name && !e.isFolder; });
        if (copy != entries.end()) self->keepWritten(tag, path, *copy);
        self->stepAnswered();
    });
}

void TransferRun::keepWritten(const std::string& tag, const std::string& path, const StorageRequests::Entry& made) {
    const auto recorded = WrittenLog::wroteInCloud(tag, path, made.isFolder, made.id, made.isFolder ? "" : made.revision);
    if (recorded.ok()) return;
    // Failed on a later turn: the answer that told of it goes on to its end first.
    platform::foundation::RunLoop::main().post([self = shared_from_this(), error = recorded.error()] {
        const std::string name = self->m_replace ? self->m_replace->name : std::string();
        self->fail("Error", stepFailedText("\"" + name + "\"", "copied", error), name);
    }, "transfer run record failed");
}

bool TransferRun::serviceTakesWholeFolder() const {
    const Storage source = m_items[m_index].source.address.storage;
    if (source != m_destination.storage) return false;
    // Every storage moves a folder within itself in one step; of the copies, only Dropbox copies a
    // folder's content with it (the device and Google Drive copy files only).
    return m_kind == Kind::Move || source == Storage::Dropbox;
}

void TransferRun::sendFolderWhole(const Item& item) {
    if (m_replace && m_kind == Kind::Copy && !m_replace->arrivingFiles) return recordFilesToCopy(item);
    // A replace's folder goes on the requests a stop never drops: a Cancel waits for its answer, so
    // that what the service made under the name is known before anything is put back.
    const bool replaceStep = m_replace.has_value();
    if (replaceStep) ++m_stepsInFlight;
    m_wholeFolderSent = true;
    keepMovedItemsId(item);
    (replaceStep ? m_asideRequests : m_requests)
        ->relocate(item.source, m_destination, m_kind == Kind::Move,
                   [self = shared_from_this(), item, replaceStep](Result<std::string> result) {
                       self->m_wholeFolderSent = false;
                       auto answered = [self, item, replaceStep, result] {
                           if (replaceStep && self->stepAnswered()) return;
                           self->folderRelocated(item, result);
                       };
                       if (replaceStep && result.ok()) return self->learnArrived(answered);
                       answered();
                   });
}

void TransferRun::recordFilesToCopy(const Item& item) {
    ++m_stepsInFlight;
    m_asideRequests->readDropboxFilesToCopy(StorageRequests::placeOf(item.source), [self = shared_from_this(), item](
                                                                                     Result<std::vector<WrittenFile>> read) {
        if (self->stepAnswered()) return;
        if (!read.ok())
            return self->fail("Error", stepFailedText("\"" + item.source.name() + "\"", "copied", read.error()), item.source.name());
        self->m_replace->arrivingFiles = read.value();
        // Recorded before the copy is asked: a put-back, now or at the next start, takes out only that.
        if (auto recorded = ReplaceJournal::record(*self->m_replace); !recorded.ok())
            return self->fail("Error", stepFailedText("\"" + item.source.name() + "\"", "copied", recorded.error()), item.source.name());
        self->sendFolderWhole(item);
    });
}

void TransferRun::folderRelocated(const Item& item, const Result<std::string>& result) {
    if (!result.ok() && StorageRequests::isChangedSinceListed(result.error()))
        return fail("Message", result.error().message, item.source.name());
    // The device's own move or copy failing is told by its sentence, naming the folder.
    if (!result.ok() && item.source.address.storage == Storage::Device)
        return fail("Error", stepFailedText("\"" + item.source.name() + "\"", m_kind == Kind::Move ? "moved" : "copied", result.error()),
                    item.source.name(), result.error());
    if (!result.ok()) return failOn(FailedRequest::Relocate, result.error(), item.source.name());
    // The service's own move has taken the folder there already.
    const bool movedThere = m_kind == Kind::Move;
    confirmDestination(item, movedThere ? DestinationChange::OnceMovedThere : DestinationChange::OnceSent,
                       [self = shared_from_this(), item] {
                           self->completeReplace([self, item] { self->itemArrived(item, self->m_replaceSettled); });
                       });
}

// One folder item's copy: the folders still to make or read (the walk itself counts as one) and the
// files queued or in flight. It is done when none is left.
struct TransferRun::Walk {
    std::size_t open = 1;
    Next done;
    // How far the folder has come: its files found so far, those arrived, the fractions of those in
    // flight by their number, and the fraction last shown.
    std::size_t files = 0;
    std::size_t filesArrived = 0;
    std::map<std::uint64_t, double> inFlight;
    double shown = 0;
    // The top folder's name as the person knows it, whatever name it grows under for a while.
    std::string shownName;
};

void TransferRun::copyFolder(const ListedItem& item, const FolderAddress& source, const FolderAddress& parent,
                             const std::string& name, Next done) {
    // A move removes from the source only what it copied, so what it copies is noted as it goes.
    m_movedSource.reset();
    m_madeFolder.reset();
    m_writtenBelow.clear();
    if (m_kind == Kind::Move) {
        m_movedSource = MovedSourceCleanup::create(m_signIns);
        m_movedSource->addFolder(item);
    }
    auto walk = std::make_shared<Walk>();
    walk->done = std::move(done);
    walk->shownName = item.name();
    walkFolder(source, parent, name, walk, [self = shared_from_this(), walk] { self->settle(walk); }, true);
}

void TransferRun::walkFolder(const FolderAddress& source, const FolderAddress& parent, const std::string& name,
                             const std::shared_ptr<Walk>& walk, Next walked, bool top) {
    // The source is read first: one that can't be read is a failure, and no empty copy of it is made.
    m_requests->listWithLeftOut(source, [self = shared_from_this(), source, parent, name, walk, walked, top](
                                        Result<StorageRequests::Listing> listed) {
        const std::string shown = top ? walk->shownName : name;
        if (!listed.ok()) return self->fail("Error", stepFailedText("The folder \"" + shown + "\"", "read", listed.error()), shown,
                                              listed.error());
        // They stay where they are: the item is not whole without them, and a move leaves its source.
        for (const auto& line : listed.value().leftOut) {
            self->m_outcome.notCopied.push_back(line);
            self->m_itemWhole = false;
        }
        // The folder of a replace goes on the requests a stop never drops: whenever its answer comes,
        // the run knows the folder is there and takes it away again if the replace is undone.
        const bool replaceStep = top && self->m_replace.has_value();
        auto made = [self, source, parent, name, shown, entries = listed.value().entries, walk, walked, replaceStep, top](Result<StorageRequests::Entry> made) {
            // Recorded as the program's before anything else, a Cancel that came meanwhile included.
            if (made.ok() && self->recordsWrittenInCloud()) {
                StorageRequests::Entry named = made.value();
                named.name = name;
                self->recordWritten(parent, named, top);
            }
            if (replaceStep && self->stepAnswered()) return;
            if (!made.ok()) return self->fail("Error", stepFailedText("The folder \"" + shown + "\"", "made", made.error()), shown,
                                                              made.error());
            StorageRequests::Entry entry = made.value();
            entry.name = name;
            if (top) self->m_madeFolder = MadeFolder{parent, name, entry.id};
            if (top && !entry.id.empty()) self->m_outcome.storedIds.push_back(entry.id);
            if (replaceStep && self->m_replace) {
                self->m_replace->arrivingId = entry.id;
                self->m_replace->arrivingDevice = entry.device;
                // By it the next start finds the new folder wherever a folder above it is moved meanwhile.
                (void)ReplaceJournal::record(*self->m_replace);
            }
            self->queueEntries(source, folderInside(parent, entry), entries, walk, walked);
        };
        if (replaceStep) {
            ++self->m_stepsInFlight;
            return self->m_asideRequests->createFolder(parent, name, std::move(made));
        }
        if (self->recordsWrittenInCloud() && !self->recordSending(parent, name)) return;
        // The folder's name came from a listing: the request refuses one that is not a single component.
        self->m_requests->createFolder(parent, name, std::move(made));
    });
}

void TransferRun::queueEntries(const FolderAddress& source, const FolderAddress& into,
                               const std::vector<StorageRequests::Entry>& entries, const std::shared_ptr<Walk>& walk,
                               Next walked) {
    // A listing may answer after the run ended; nothing is queued then, or the queue would hold the run.
    if (!stillRunning()) return;
    auto folders = std::make_shared<std::vector<std::pair<FolderAddress, std::string>>>();
    const auto own = ProgramsOwnItems::recorded();
    for (const auto& entry : entries) {
        // An item a replace or the sync holds for a while is the program's, never shown: a copy is of what
        // the person sees, and a move leaves it (and so the folder it is in) where its record finds it.
        if (isProgramsOwn(own, source, entry.name, entry.id)) continue;
        if (entry.isFolder) {
            folders->emplace_back(folderInside(source, entry), entry.name);
            if (m_movedSource) m_movedSource->addFolder(StorageRequests::listedItem(source, entry));
        } else {
            m_queue.push_back({fileInside(source, entry), into, walk});
            if (m_movedSource) m_movedSource->addFile(source, entry);
            ++walk->open;
            ++walk->files;
        }
    }
    sendFiles();
    // The subfolders are made and read while these files are on their way.
    walkFolders(folders, into, 0, walk, std::move(walked));
}

void TransferRun::walkFolders(Subfolders folders, FolderAddress into, std::size_t index, const std::shared_ptr<Walk>& walk,
                              Next walked) {
    if (!stillRunning()) return;
    if (index >= folders->size()) return walked();
    const auto& [source, name] = (*folders)[index];
    walkFolder(source, into, name, walk, [self = shared_from_this(), folders, into, index, walk, walked] {
        self->walkFolders(folders, into, index + 1, walk, walked);
    });
}

void TransferRun::checkFolderStillMade(const Item& item, Next then) {
    const auto made = std::exchange(m_madeFolder, std::nullopt);
    if (!made || made->parent.storage != Storage::Dropbox || made->id.empty()) return then();
    // Renamed, moved or deleted where it stands, the later files went into one made again at the old path.
    const FolderAddress madeFolder{Storage::Dropbox, joined(made->parent.folder, made->name), made->id};
    m_requests->confirmFolder(madeFolder, [self = shared_from_this(), item, then](platform::foundation::Status stands) {
        if (!self->stillRunning()) return;
        if (stands.ok()) return then();
        const std::string& name = item.source.name();
        if (StorageRequests::isChangedSinceListed(stands.error()))
            return self->fail("Message", destinationChangedText(name, self->m_kind == Kind::Move, Storage::Dropbox,
                                                                DestinationChange::OnceSent),
                              name);
        self->failOn(FailedRequest::FolderCheck, stands.error(), name);
    });
}

void TransferRun::confirmDestination(const Item& item, DestinationChange when, Next then) {
    if (!StorageRequests::confirmsFolder(m_destination)) return then();
    m_requests->confirmFolder(m_destination, [self = shared_from_this(), item, when, then](platform::foundation::Status stands) {
        if (!self->stillRunning()) return;
        if (stands.ok()) return then();
        const bool moved = self->m_kind == Kind::Move;
        const std::string& name = item.source.name();
        if (StorageRequests::isChangedSinceListed(stands.error()))
            return self->fail("Message", destinationChangedText(name, moved, self->m_destination.storage, when), name);
        if (when == DestinationChange::BeforeSending) return self->failOn(FailedRequest::FolderCheck, stands.error(), name);
        self->failOnCheckAfter(stands.error(), name);
    });
}

void TransferRun::settle(const std::shared_ptr<Walk>& walk) {
    if (--walk->open > 0 || !stillRunning() || !walk->done) return;
    const Next done = std::move(walk->done);
    walk->done = nullptr;
    done();
}

void TransferRun::sendFiles() {
    while (stillRunning() && m_filesInFlight < kFilesInFlight && !m_queue.empty()) {
        QueuedFile next = std::move(m_queue.front());
        m_queue.pop_front();
        const bool recorded = recordsWrittenInCloud();
        // The file is known again by its content, should a stop cut off what the service answers.
        if (recorded && !recordSending(next.into, next.file.name, next.file)) return;
        ++m_filesInFlight;
        const std::uint64_t number = ++m_folderFilesSent;
        next.walk->inFlight[number] = 0;
        SingleFileTransfer::Progress progress = [self = shared_from_this(), walk = next.walk, number](double fraction) {
            // A word that comes after the file's answer tells nothing more.
            const auto file = walk->inFlight.find(number);
            if (file == walk->inFlight.end()) return;
            file->second = fraction;
            self->showFolderProgress(*walk);
        };
        // A file that answers at once (a skipped document) comes back in here; the queue is already past it.
        Next sent = [self = shared_from_this(), walk = next.walk, number] {
            --self->m_filesInFlight;
            walk->inFlight.erase(number);
            ++walk->filesArrived;
            self->showFolderProgress(*walk);
            self->settle(walk);
            self->sendFiles();
        };
        if (fetchesOntoDevice(next.file, next.into)) {
            fetchOntoDevice(next.file, next.into, std::move(progress), std::move(sent));
        } else {
            // A folder's files are copied; a move removes them afterwards, each bound to its listing.
            copyFile(ListedItem(next.file, false, {}), next.into, Kind::Copy, std::move(sent), std::nullopt, {}, std::move(progress),
                     recorded);
        }
    }
}

void TransferRun::showFolderProgress(Walk& walk) {
    if (walk.files == 0) return;
    double come = static_cast<double>(walk.filesArrived);
    for (const auto& [number, part] : walk.inFlight) come += part;
    // Files found later in the walk make the share of each smaller: the bar waits rather than go back.
    walk.shown = std::max(walk.shown, std::min(1.0, come / static_cast<double>(walk.files)));
    reportFileProgress(walk.shown);
}

void TransferRun::copyFile(const ListedItem& file, const FolderAddress& into, Kind kind, Next done,
                           std::optional<StorageRequests::Entry> replacing, std::string storeAs,
                           SingleFileTransfer::Progress progress, bool recordStored) {
    const FileAddress& address = file.address;
    if (address.storage == Storage::GoogleDrive && into.storage != Storage::GoogleDrive && address.downloadUrl.empty()) {
        // A document in Google Drive's own format has no content to fetch; it stays, and is reported.
        m_outcome.skipped.push_back(address.name);
        m_itemWhole = false;
        return done();
    }
    // A file under a replace's scratch name is known by the identifier the service gives it.
    const bool replacesUnderScratchName = !storeAs.empty();
    // A folder's file and a file under a replace's scratch name are told by their folder's or replace's record.
    const bool toldByAnotherRecord = progress || replacesUnderScratchName;
    auto transfer = SingleFileTransfer::create(file, into, kind, std::move(replacing), std::move(storeAs), m_signIns);
    if (toldByAnotherRecord) transfer->toldByAnotherRecord();
    if (recordStored)
        transfer->whenStored([self = shared_from_this(), into](const StorageRequests::Entry& made) { self->recordWritten(into, made); });
    if (replacesUnderScratchName)
        transfer->whenStored([self = shared_from_this(), tag = m_replace->tag](const StorageRequests::Entry& made) {
            self->keepWritten(tag, "", made);
        });
    m_files.push_back(transfer);
    const SingleFileTransfer* raw = transfer.get();
    if (!progress) progress = [self = shared_from_this()](double fraction) { self->reportFileProgress(fraction); };
    if (m_waiting) transfer->whenWaiting(m_waiting);
    transfer->start(std::move(progress),
                    [self = shared_from_this(), raw, done, name = address.name, replacesUnderScratchName](
                        const SingleFileTransfer::Outcome& outcome) {
                        std::erase_if(self->m_files, [raw](const auto& held) { return held.get() == raw; });
                        if (replacesUnderScratchName) self->keepArrivingId(outcome.storedId);
                        if (!outcome.storedId.empty()) self->m_outcome.storedIds.push_back(outcome.storedId);
                        // Said of the run's kind: a file replacing one under a scratch name goes as a copy.
                        if (outcome.destinationChanged)
                            return self->fail(outcome.title,
                                              destinationChangedText(name, self->m_kind == Kind::Move, self->m_destination.storage,
                                                                     *outcome.destinationChanged),
                                              name);
                        if (outcome.result != SingleFileTransfer::Result::Succeeded) {
                            if (outcome.clientError && outcome.arrivedUnchecked)
                                return self->failOnCheckAfter(*outcome.clientError, name);
                            if (outcome.clientError && outcome.failedRequest)
                                return self->failOn(*outcome.failedRequest, *outcome.clientError, name);
                            return self->fail(outcome.title, outcome.message, name, outcome.clientError);
                        }
                        // A moved file whose source changed meanwhile arrived; its source stayed.
                        if (!outcome.sourceStayed.empty()) {
                            self->m_outcome.notes.push_back(outcome.sourceStayed);
                            self->m_outcome.sourcesKept.push_back(name);
                        }
                        done();
                    });
}
