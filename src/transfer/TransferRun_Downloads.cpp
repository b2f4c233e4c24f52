#include "state/ScratchFolder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "transfer/TransferRun.h"

using platform::foundation::Result;
using platform::foundation::Status;

// A tree of small files coming down is mostly fixed cost per file; so its files share the run's one
// scratch folder and reuse request objects, where a single-file transfer makes its own of each.
bool TransferRun::fetchesOntoDevice(const FileAddress& file, const FolderAddress& into) const {
    if (into.storage != Storage::Device || file.storage == Storage::Device) return false;
    // A Google Drive document has no content: the single-file path reports it as skipped.
    return file.storage != Storage::GoogleDrive || !file.downloadUrl.empty();
}

std::shared_ptr<StorageRequests> TransferRun::fileRequests() {
    std::shared_ptr<StorageRequests> requests;
    if (m_idleRequests.empty()) {
        requests = StorageRequests::create(m_signIns);
    } else {
        requests = std::move(m_idleRequests.back());
        m_idleRequests.pop_back();
    }
    m_busyRequests.push_back(requests);
    return requests;
}

void TransferRun::fetchOntoDevice(const FileAddress& file, const FolderAddress& into, SingleFileTransfer::Progress progress,
                                  Next done) {
    const std::string name = file.name;
    // The name becomes a device path: it must be one component that stays inside the folder.
    if (!platform::foundation::safePathComponent(name).ok()) {
        platform::foundation::RunLoop::main().post(
            [self = shared_from_this(), name] { self->fail("Message", "The name \"" + name + "\" can't be used for a file here.", name); },
            "transfer run file refused");
        return;
    }
    if (!m_scratch) {
        auto scratch = ScratchFolder::create();
        if (!scratch.ok()) {
            platform::foundation::RunLoop::main().post(
                [self = shared_from_this(), name, error = scratch.error()] { self->failOn(FailedRequest::Fetch, error, name); },
                "transfer run without scratch");
            return;
        }
        m_scratch = scratch.value();
    }
    // A name of the run's own making, so no two files in flight meet in the scratch folder.
    const auto relay = m_scratch->path() / std::to_string(++m_fetched);
    auto requests = fileRequests();
    requests->fetch(
        file, relay, std::move(progress),
        [self = shared_from_this(), requests, relay, into, name, done](Status fetched) {
            if (!fetched.ok()) {
                platform::foundation::log("transfer run: loading failed: " + fetched.error().message);
                return self->failOn(FailedRequest::Fetch, fetched.error(), name);
            }
            // The device takes the relay over under the file's name, never replacing what is there.
            requests->store(relay, into, name, nullptr, [self, requests, name, done](Result<StorageRequests::Entry> stored) {
                if (!stored.ok()) {
                    platform::foundation::log("transfer run: storing failed: " + stored.error().message);
                    if (StorageRequests::isNameTaken(stored.error()))
                        return self->fail("Message", "File already exist.", name);
                    // The file is coming down: its last step failing is the download's failure.
                    return self->failOn(FailedRequest::Store, stored.error(), name);
                }
                std::erase(self->m_busyRequests, requests);
                self->m_idleRequests.push_back(requests);
                done();
            });
        });
}

void TransferRun::cancelFiles() {
    // Moved out first: a transfer's cancel may release the last hold on another.
    // Queued files hold their walk, whose completion holds this run.
    m_queue.clear();
    m_filesInFlight = 0;
    const auto files = std::move(m_files);
    m_files.clear();
    for (const auto& file : files) file->cancel();
    const auto requests = std::move(m_busyRequests);
    m_busyRequests.clear();
    for (const auto& busy : requests) busy->cancel();
    m_idleRequests.clear();
    // What a cancelled fetch left in the scratch folder goes with it.
    m_scratch.reset();
}
