#include "actions/SingleFileTransfer.h"

#include <utility>

#include <fcntl.h>

#include "actions/FailureCause.h"
#include "actions/StorageRequestsErrors.h"
#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/UniqueFd.h"
#include "actions/ReplaceTexts.h"
#include "state/MovedSourceJournal.h"
#include "state/ReplaceJournal.h"
#include "state/ScratchFolder.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/net/HttpTransport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/GrowingFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRelayFileName = "relay";

// The earlier program carried a chain's step in this user default, where an interrupted run left it
// to steer later runs into uploads and deletions. Runs keep their step to themselves now; the key is
// only ever cleared, so that no value left from an earlier version survives.
void clearLeftOverStepCarrier() {
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    if (!defaults.stringForKey(user_default_keys::kLocalOperation).empty())
        (void)defaults.removeObjectForKey(user_default_keys::kLocalOperation);
}

// A device file an upload is to read, tried first: one that can't be read is told by its name now,
// where the transport would tell of the program's path. One gone meanwhile is left to the upload.
std::optional<platform::foundation::Error> unreadableSource(const fs::path& path, const std::string& name) {
    int refused = platform::foundation::DeviceFaults::errnoFor(platform::foundation::DeviceCall::ReadFile, path);
    if (refused == 0) {
        const platform::foundation::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() >= 0) return std::nullopt;
        refused = errno;
    }
    if (refused == ENOENT) return std::nullopt;
    return storage_requests::deviceFault(refused, unreadableText(name, refused));
}

}  // namespace

std::shared_ptr<SingleFileTransfer> SingleFileTransfer::create(ListedItem source, FolderAddress destination, Kind kind,
                                                               std::optional<StorageRequests::Entry> replacing,
                                                               std::string storeAs, CloudSignIns signIns) {
    return std::shared_ptr<SingleFileTransfer>(new SingleFileTransfer(
        std::move(source), std::move(destination), kind, std::move(replacing), std::move(storeAs), std::move(signIns)));
}

SingleFileTransfer::SingleFileTransfer(ListedItem source, FolderAddress destination, Kind kind,
                                       std::optional<StorageRequests::Entry> replacing, std::string storeAs,
                                       CloudSignIns signIns)
    : m_source(std::move(source)),
      m_destination(std::move(destination)),
      m_kind(kind),
      m_replacing(std::move(replacing)),
      m_storeAs(std::move(storeAs)),
      m_requests(StorageRequests::create(std::move(signIns))) {}

bool SingleFileTransfer::replacesInOneStep(const FileAddress& source, const FolderAddress& destination,
                                           const StorageRequests::Entry& replaced) {
    if (replaced.isFolder) return false;
    // Their one-step replaces keep bytes that arrived damaged in the old file's place.
    if (destination.storage == Storage::SkyDrive || destination.storage == Storage::GoogleDrive) return false;
    // On the device a move or copy goes through the run's relay; a cloud's own copy or move has no replace form.
    return source.storage != destination.storage || source.storage == Storage::Device;
}

SingleFileTransfer::~SingleFileTransfer() { m_requests->cancel(); }

bool SingleFileTransfer::withinOneStorage() const {
    if (source().storage != m_destination.storage) return false;
    // A device copy must be a file of its own; only a device move can be a rename, and not one that
    // takes an existing file's place: the relay is renamed over that one.
    return source().storage != Storage::Device || (m_kind == Kind::Move && !m_replacing);
}

void SingleFileTransfer::start(Progress progress, Finished finished) {
    if (m_phase != Phase::Ready) return;
    m_progress = std::move(progress);
    m_finished = std::move(finished);
    m_requests->whenWaiting([weak = weak_from_this()](Storage storage, const platform::net::RetryWait& wait) {
        const auto self = weak.lock();
        if (!self) return;
        if (storage == self->m_destination.storage) self->m_storeWaits += wait.length.count() > 0 ? 1 : -1;
        // Through a copy: the owner may cancel the run as it hears.
        if (const auto tell = self->m_waiting) tell(storage, wait);
    });
    clearLeftOverStepCarrier();
    m_phase = Phase::Fetching;
    // The file's name becomes a path on the device (scratch, destination) and a name in the destination
    // cloud: it must be one component that stays inside the folder it is written into.
    if (!platform::foundation::safePathComponent(source().name).ok())
        return failSoon("Message", "The name \"" + source().name + "\" can't be used for a file here.",
                        "single-file transfer refused name");
    if (!StorageRequests::confirmsFolder(m_destination)) return begin();
    // A folder already gone is refused before anything is sent, rather than made again by the upload.
    m_requests->confirmFolder(m_destination, [self = shared_from_this()](platform::foundation::Status stands) {
        if (stands.ok()) return self->begin();
        self->failOnDestinationCheck(std::move(stands), DestinationChange::BeforeSending);
    });
}

void SingleFileTransfer::begin() {
    if (withinOneStorage()) return relocate();
    if (m_kind == Kind::Move && !recordTransfer()) return;
    // A copy's record only tells a stop: a home that can't take it leaves the copy to go on untold.
    if (m_kind == Kind::Copy && !m_toldByAnotherRecord) recordTransfer();
    if (source().storage == Storage::Device && m_destination.storage != Storage::Device) {
        auto path = platform::foundation::containedChild(
            (platform::foundation::AppHome::current().documents() / source().folder).lexically_normal(), source().name);
        if (!path.ok()) return fetchIntoScratch();
        if (auto unreadable = unreadableSource(path.value(), source().name))
            return failSoon(FailedRequest::Store, std::move(*unreadable), "single-file source unreadable");
        return storeFrom(path.value().string());
    }
    fetchIntoScratch();
}

bool SingleFileTransfer::recordTransfer() {
    MovedSourceRecord record;
    record.tag = ReplaceJournal::freshTag();
    record.name = source().name;
    record.from = source().storage;
    record.to = m_destination.storage;
    record.isFolder = false;
    record.step = MovedSourceRecord::Step::Sending;
    record.kind = m_kind == Kind::Move ? MovedSourceRecord::Kind::Move : MovedSourceRecord::Kind::Copy;
    record.source = source();
    // A file that replaces one in one step has its name there all along: only the new name tells.
    if (!m_replacing) record.arrival = FileAddress{m_destination.storage, m_destination.folder, nameAtDestination(), {}, {}};
    if (auto recorded = MovedSourceJournal::record(record); !recorded.ok()) {
        if (m_kind == Kind::Copy) {
            platform::foundation::log("single-file transfer: the copy goes unrecorded: " + recorded.error().message);
            return false;
        }
        // Unrecorded, a stop on the way would leave the file in two places that nothing explains.
        failSoon("Error", stepFailedText("\"" + record.name + "\"", "moved", recorded.error()), "single-file move unrecorded");
        return false;
    }
    m_moveRecord = record;
    return true;
}

void SingleFileTransfer::relocate() {
    m_phase = Phase::Relocating;
    m_requests->relocate(m_source, m_destination, m_kind == Kind::Move,
                         [self = shared_from_this()](platform::foundation::Result<std::string> result) {
                             if (self->m_landed) {
                                 auto landed = std::exchange(self->m_landed, nullptr);
                                 self->end();
                                 if (!result.ok()) return landed(result.error());
                                 return landed(StorageRequests::Entry{result.value(), false, {}});
                             }
                             if (!result.ok()) {
                                 if (StorageRequests::isNameTaken(result.error()))
                                     return self->fail("Message", "File already exist.");
                                 if (StorageRequests::isChangedSinceListed(result.error()))
                                     return self->fail("Message", result.error().message, true);
                                 return self->failOn(FailedRequest::Relocate, result.error());
                             }
                             // A service's copy answers with the name alone: its identity is the told one's to read.
                             if (self->m_whenStored) self->m_whenStored(StorageRequests::Entry{result.value(), false, {}});
                             self->stored(result.value());
                         });
}

void SingleFileTransfer::fetchIntoScratch() {
    auto scratch = ScratchFolder::create();
    const fs::path relay = scratch.ok() ? scratch.value()->path() / kRelayFileName : fs::path();
    const bool relayOnward = m_destination.storage != Storage::Device;
    // Between two clouds the upload follows the download through the relay file.
    auto followed = scratch.ok() && relayOnward && source().storage != Storage::Device
                        ? platform::net::GrowingFile::create(relay)
                        : platform::foundation::Result<std::shared_ptr<platform::net::GrowingFile>>(nullptr);
    if (!scratch.ok() || !followed.ok())
        return failSoon(FailedRequest::Fetch, !scratch.ok() ? scratch.error() : followed.error(),
                        "single-file transfer without scratch");
    m_scratch = scratch.value();
    m_relay = followed.value();
    m_fetchShare = relayOnward ? 0.5 : 1.0;
    m_phase = Phase::Fetching;
    if (m_relay) storeWhenBegun();
    m_requests->fetch(
        source(), relay,
        [self = shared_from_this()](double fraction) {
            self->m_fetchedFraction = fraction;
            self->reportProgress();
        },
        [self = shared_from_this()](platform::foundation::Status status) { self->fetched(std::move(status)); });
}

void SingleFileTransfer::storeWhenBegun() {
    // The relay file tells of its changes on the download's thread; the run looks on the main loop.
    m_relay->whenChanged([weak = weak_from_this(), weakLoop = std::weak_ptr(platform::foundation::RunLoop::sharedMain())] {
        const auto loop = weakLoop.lock();
        if (!loop) return;
        loop->post(
            [weak] {
                const auto self = weak.lock();
                if (!self || self->m_phase != Phase::Fetching || self->m_storing) return;
                // An empty file has nothing to overlap: it goes up once the download is checked.
                if (self->m_relay->length().value_or(0) == 0) return self->storeWhenBegun();
                self->storeFrom(self->m_relay->path().string());
            },
            "single-file relay begun");
    });
}

void SingleFileTransfer::fetched(platform::foundation::Status status) {
    if (status.ok() && m_relay) status = m_relay->complete();
    if (!status.ok()) {
        platform::foundation::log("single-file transfer: loading failed: " + status.error().message);
        return failOn(FailedRequest::Fetch, status.error());
    }
    m_fetchedFraction = 1;
    if (!m_storing) storeFrom((m_scratch->path() / kRelayFileName).string());
}

void SingleFileTransfer::storeFrom(const std::string& path) {
    m_phase = Phase::Storing;
    m_storing = true;
    std::error_code unknown;
    m_storingNothing = fs::file_size(path, unknown) == 0 && !unknown;
    auto progress = [self = shared_from_this()](double fraction) {
        self->m_storedFraction = fraction;
        self->reportProgress();
    };
    m_requests->whenLastBytesGo([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->m_lastBytesGoing = true;
    });
    if (m_replacing) {
        return m_requests->replace(path, m_destination, *m_replacing, std::move(progress),
                                   [self = shared_from_this()](platform::foundation::Result<std::string> result) {
                                       if (!result.ok()) return self->storeAnswered(result.error());
                                       self->storeAnswered(StorageRequests::Entry{result.value(), false, {}});
                                   });
    }
    m_requests->store(path, m_destination, nameAtDestination(), std::move(progress),
                      [self = shared_from_this()](platform::foundation::Result<StorageRequests::Entry> result) {
                          self->storeAnswered(std::move(result));
                      });
}

void SingleFileTransfer::storeAnswered(platform::foundation::Result<StorageRequests::Entry> result) {
    if (m_landed) {
        auto landed = std::exchange(m_landed, nullptr);
        end();
        return landed(std::move(result));
    }
    if (!result.ok()) {
        platform::foundation::log("single-file transfer: storing failed: " + result.error().message);
        if (StorageRequests::isNameTaken(result.error())) return fail("Message", "File already exist.");
        if (StorageRequests::isChangedSinceListed(result.error()))
            return fail("Message", replaceRefusedText(false, m_destination.storage), true);
        // A device file sent as it is that failed to give its bytes on the way is named as the person
        // knows it, as one that can't be read when tried first is.
        auto error = result.error();
        if (source().storage == Storage::Device && m_destination.storage != Storage::Device && error.systemCode != 0)
            error = storage_requests::deviceFault(error.systemCode, unreadableText(source().name, error.systemCode));
        return failOn(FailedRequest::Store, std::move(error));
    }
    m_storedId = result.value().id;
    if (m_whenStored) m_whenStored(result.value());
    stored(result.value().name.empty() ? nameAtDestination() : result.value().name);
}

void SingleFileTransfer::reportProgress() {
    if (m_progress) m_progress(m_fetchShare * m_fetchedFraction + (1 - m_fetchShare) * m_storedFraction);
}

void SingleFileTransfer::stored(const std::string& name) {
    const bool relocated = m_phase == Phase::Relocating;
    // A copy is done once its file stands whole there: nothing is left for a stop to tell.
    if (m_moveRecord && m_moveRecord->kind == MovedSourceRecord::Kind::Copy)
        MovedSourceJournal::forget(std::exchange(m_moveRecord, std::nullopt)->tag);
    if (m_moveRecord) {
        m_moveRecord->step = MovedSourceRecord::Step::Arrived;
        if (auto recorded = MovedSourceJournal::record(*m_moveRecord); !recorded.ok())
            return fail("Error", "\"" + m_moveRecord->name + "\" was copied to " +
                                     std::string(storageTitle(m_destination.storage)) +
                                     ", but its source was not removed: " + causeClause(recorded.error()) + ".");
    }
    if (!StorageRequests::confirmsFolder(m_destination)) return arrived(name, relocated);
    m_phase = Phase::ConfirmingDestination;
    m_requests->confirmFolder(m_destination, [self = shared_from_this(), name, relocated](platform::foundation::Status stands) {
        if (stands.ok()) return self->arrived(name, relocated);
        // A service's own move has taken the source there already.
        const bool movedThere = relocated && self->m_kind == Kind::Move;
        self->failOnDestinationCheck(std::move(stands), movedThere ? DestinationChange::OnceMovedThere : DestinationChange::OnceSent);
    });
}

void SingleFileTransfer::arrived(const std::string& name, bool relocated) {
    // A service's own move has taken the source with it.
    if (m_kind == Kind::Move && !relocated) return deleteSource(name);
    succeed(name);
}

// Reached only with the destination's confirming answer for the complete file in hand. Bound to the
// source as listed: whatever was saved over it, took its name or moved it meanwhile is not removed.
void SingleFileTransfer::deleteSource(const std::string& storedName) {
    m_phase = Phase::DeletingSource;
    m_requests->remove(m_source, [self = shared_from_this(), storedName](platform::foundation::Status status) {
        const std::string destination(storageTitle(self->m_destination.storage));
        const std::string from(storageTitle(self->source().storage));
        if (!status.ok() && StorageRequests::isChangedSinceListed(status.error()))
            return self->succeed(storedName, "\"" + platform::foundation::displayableName(self->source().name) +
                                                 "\" was copied to " + destination + ". " +
                                                 changedSinceListedText(self->source().name, "removed from " + from));
        if (!status.ok())
            return self->fail("Error", "The file was copied to " + destination + ", but error while deleting file from " +
                                           from + ".");
        self->succeed(storedName);
    }, StorageRequests::Removal::ToTrash);
}

void SingleFileTransfer::succeed(const std::string& storedName, std::string sourceStayed) {
    Outcome outcome;
    outcome.result = Result::Succeeded;
    outcome.storedName = storedName;
    outcome.storedId = m_storedId;
    outcome.sourceStayed = std::move(sourceStayed);
    auto finished = std::move(m_finished);
    end();
    if (finished) finished(outcome);
}

void SingleFileTransfer::failOnDestinationCheck(platform::foundation::Status found, DestinationChange when) {
    const bool moved = m_kind == Kind::Move;
    if (StorageRequests::isChangedSinceListed(found.error()))
        return fail("Message", destinationChangedText(source().name, moved, m_destination.storage, when), false, when);
    // Unknown either way: a move's source stays. Before anything was sent nothing arrived; after, the
    // file stands there, and is said to.
    if (when == DestinationChange::BeforeSending) return failOn(FailedRequest::FolderCheck, found.error());
    Outcome outcome;
    outcome.storedName = nameAtDestination();
    outcome.clientError = found.error();
    outcome.arrivedUnchecked = true;
    answerFailure(std::move(outcome));
}

void SingleFileTransfer::failOn(FailedRequest request, platform::foundation::Error cause) {
    Outcome outcome;
    outcome.failedRequest = request;
    outcome.clientError = std::move(cause);
    answerFailure(std::move(outcome));
}

void SingleFileTransfer::fail(std::string title, std::string message, bool changedSinceListed,
                              std::optional<DestinationChange> destinationChanged,
                              std::optional<platform::foundation::Error> clientError) {
    Outcome outcome;
    outcome.title = std::move(title);
    outcome.message = std::move(message);
    outcome.clientError = std::move(clientError);
    outcome.changedSinceListed = changedSinceListed;
    outcome.destinationChanged = destinationChanged;
    answerFailure(std::move(outcome));
}

void SingleFileTransfer::answerFailure(Outcome outcome) {
    outcome.result = Result::Failed;
    auto finished = std::move(m_finished);
    // Of a relay between two clouds, the other side may still be running.
    if (m_relay) m_requests->cancel();
    end();
    if (finished) finished(outcome);
}

void SingleFileTransfer::failSoon(std::string title, std::string message, const char* label) {
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this(), title = std::move(title), message = std::move(message)] {
            if (self->isRunning()) self->fail(title, message);
        },
        label);
}

void SingleFileTransfer::failSoon(FailedRequest request, platform::foundation::Error cause, const char* label) {
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this(), request, cause = std::move(cause)] {
            if (self->isRunning()) self->failOn(request, cause);
        },
        label);
}

std::optional<MovedSourceRecord> SingleFileTransfer::cancel() {
    if (!isRunning()) return std::nullopt;
    std::optional<MovedSourceRecord> left;
    if (m_moveRecord && m_moveRecord->step != MovedSourceRecord::Step::Sending) left = m_moveRecord;
    m_requests->cancel();
    m_finished = nullptr;
    end();
    return left;
}

void SingleFileTransfer::letGoAtProgramEnd() {
    m_moveRecord.reset();
    cancel();
}

SingleFileTransfer::Left SingleFileTransfer::cancelLeavingLanding(Landed landed) {
    if (!isRunning()) return Left::Nothing;
    const bool wasStoring = m_phase == Phase::Storing;
    // A service's own copy, once asked, is not stopped by the cancel: its answer is still heard.
    if (m_phase == Phase::Relocating && m_kind == Kind::Copy) {
        m_finished = nullptr;
        m_progress = nullptr;
        m_landed = std::move(landed);
        return Left::Landing;
    }
    // An upload waiting to go again had its last attempt answered: nothing of it is on its way.
    if (wasStoring && m_storeWaits > 0) {
        cancel();
        return Left::Nothing;
    }
    if (!wasStoring || (m_storedFraction < 1.0 && !m_storingNothing)) {
        cancel();
        return wasStoring && m_lastBytesGoing ? Left::CutOff : Left::Nothing;
    }
    // The upload's requests go on; only what the run would have done with its answer stops.
    m_finished = nullptr;
    m_progress = nullptr;
    m_landed = std::move(landed);
    return Left::Landing;
}

void SingleFileTransfer::end() {
    m_phase = Phase::Ended;
    if (m_moveRecord) MovedSourceJournal::forget(std::exchange(m_moveRecord, std::nullopt)->tag);
    m_progress = nullptr;
    if (m_relay) {
        // A side still running stops: a waiting upload is released, a download's next bytes are refused.
        m_relay->fail({"SingleFileTransfer", 1, "The relay ended"});
        m_relay.reset();
    }
    m_scratch.reset();
    clearLeftOverStepCarrier();
}
