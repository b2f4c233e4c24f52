#include "transfer/PhotoCopyRun.h"

#include "state/ScratchFolder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoAsset.h"
#include "state/ClientErrorText.h"

namespace fs = std::filesystem;
using platform::foundation::Result;

namespace {

constexpr const char* kAlreadyThere = "File already exist.";

// The photo's own file, byte for byte, at `path`: its name says its format, so it is never re-encoded.
platform::foundation::Status copyPhotoFile(const platform::media::PhotoAsset& photo, const fs::path& path) {
    std::error_code error;
    // A new file in the run's own scratch folder, where each is removed once stored: made, never written over.
    fs::copy_file(photo.path(), path, fs::copy_options::none, error);
    if (error) return platform::foundation::Error{"PhotoCopyRun", 1, "The photo could not be read: " + error.message()};
    return platform::foundation::Status::success();
}

// " \"b.png\" and \"c.png\" were not sent." for the photos left after the one the run ended on.
std::string photosNotSentText(const std::vector<std::shared_ptr<platform::media::PhotoAsset>>& photos, std::size_t from) {
    if (from >= photos.size()) return {};
    std::string names;
    for (std::size_t i = from; i < photos.size(); ++i) {
        const std::string separator = i == from ? "" : i + 1 == photos.size() ? " and " : ", ";
        names += separator + "\"" + photos[i]->defaultRepresentationFileName() + "\"";
    }
    return " " + names + (photos.size() - from == 1 ? " was" : " were") + " not sent.";
}

}  // namespace

std::shared_ptr<PhotoCopyRun> PhotoCopyRun::create(std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos,
                                                   FolderAddress destination) {
    return std::shared_ptr<PhotoCopyRun>(new PhotoCopyRun(std::move(photos), std::move(destination)));
}

PhotoCopyRun::PhotoCopyRun(std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos, FolderAddress destination)
    : m_photos(std::move(photos)), m_destination(std::move(destination)) {}

PhotoCopyRun::~PhotoCopyRun() { m_requests->cancel(); }

void PhotoCopyRun::start(Progress progress, Finished finished) {
    if (m_running || m_index > 0) return;
    m_progress = std::move(progress);
    m_finished = std::move(finished);
    m_running = true;
    auto scratch = ScratchFolder::create(ScratchFolder::Kind::TempFolder);
    if (scratch.ok()) m_scratch = scratch.value();
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this()] {
            if (!self->m_running) return;
            if (!self->m_scratch) return self->end(false, "The photos could not be prepared.");
            // A folder already gone is refused before anything is sent, rather than made again by the upload.
            self->whileFolderStands(DestinationChange::BeforeSending, [self] { self->next(); });
        },
        "photo copy first photo");
}

void PhotoCopyRun::next() {
    if (!m_running) return;
    if (m_index >= m_photos.size()) return end(true, {});
    const auto& photo = *m_photos[m_index];
    const std::string name = photo.defaultRepresentationFileName();
    auto path = m_scratch->child(name);
    if (!path.ok()) return end(false, path.error().message);
    if (auto written = copyPhotoFile(photo, path.value()); !written.ok()) return end(false, written.error().message);
    if (m_progress) m_progress(static_cast<double>(m_index) / static_cast<double>(m_photos.size()));
    auto self = shared_from_this();
    m_requests->store(
        path.value(), m_destination, name,
        [self](double fraction) {
            if (self->m_progress)
                self->m_progress((static_cast<double>(self->m_index) + fraction) / static_cast<double>(self->m_photos.size()));
        },
        [self, name, path = path.value()](Result<StorageRequests::Entry> stored) {
            self->m_scratch->removeChild(path);
            if (!stored.ok()) {
                // The client's words, made safe: a service may echo a credential, a device error names a path.
                if (self->m_destination.storage != Storage::Device || stored.error().message != kAlreadyThere) {
                    self->m_outcome.clientError = stored.error();
                    // A device folder that can't be written is told by its own sentence, naming it.
                    if (self->m_destination.storage != Storage::Device) self->m_outcome.failedRequest = FailedRequest::Store;
                    return self->end(false, clientErrorText(stored.error(), "File uploading failed"));
                }
                self->m_outcome.alreadyThere.push_back(name);
                ++self->m_index;
                return self->next();
            }
            // Counted as arrived only while the folder still stands as chosen: Dropbox takes a photo into
            // one made again at the old path, Google Drive into its trash.
            const std::string storedName = stored.value().name.empty() ? name : stored.value().name;
            self->whileFolderStands(DestinationChange::OnceSent, [self, storedName] {
                self->m_outcome.stored.push_back(storedName);
                ++self->m_index;
                self->next();
            }, storedName);
        });
}

void PhotoCopyRun::whileFolderStands(DestinationChange when, std::function<void()> then, std::string storedName) {
    // Nothing to send asks nothing of the folder.
    if (m_index >= m_photos.size() || !StorageRequests::confirmsFolder(m_destination)) return then();
    m_requests->confirmFolder(m_destination, [self = shared_from_this(), when, then, storedName](platform::foundation::Status stands) {
        if (!self->m_running) return;
        if (stands.ok()) return then();
        self->endOnFolderCheck(stands.error(), when, storedName);
    });
}

void PhotoCopyRun::endOnFolderCheck(const platform::foundation::Error& error, DestinationChange when,
                                    const std::string& storedName) {
    const std::string name = m_photos[m_index]->defaultRepresentationFileName();
    m_outcome.notSent = photosNotSentText(m_photos, m_index + 1);
    if (StorageRequests::isChangedSinceListed(error)) {
        m_outcome.folderCheck = Outcome::FolderCheck::Changed;
        return end(false, destinationChangedText(name, false, m_destination.storage, when) + m_outcome.notSent);
    }
    m_outcome.clientError = error;
    if (when == DestinationChange::BeforeSending) {
        // None was sent: the first photo too.
        m_outcome.failedRequest = FailedRequest::FolderCheck;
        m_outcome.notSent = photosNotSentText(m_photos, m_index);
        return end(false, error.message);
    }
    // The photo stands there: it is counted, and said to have arrived.
    m_outcome.stored.push_back(storedName);
    m_outcome.folderCheck = Outcome::FolderCheck::UncheckedAfter;
    m_outcome.failedName = storedName;
    end(false, error.message);
}

void PhotoCopyRun::end(bool succeeded, std::string message) {
    m_running = false;
    m_scratch.reset();
    m_outcome.succeeded = succeeded;
    m_outcome.message = std::move(message);
    m_progress = nullptr;
    auto finished = std::move(m_finished);
    if (finished) finished(m_outcome);
}

void PhotoCopyRun::cancel() {
    if (!m_running) return;
    m_running = false;
    m_requests->cancel();
    m_scratch.reset();
    m_finished = nullptr;
    m_progress = nullptr;
}
