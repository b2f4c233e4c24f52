#include "actions/StorageRequests.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "state/AppDelegate.h"
#include "services/CountFolderToSync.h"
#include "services/DropboxLeftOutText.h"
#include "services/MimeTypes.h"

namespace fs = std::filesystem;
namespace dropbox = platform::clouds::dropbox;
namespace gdrive = platform::clouds::gdrive;
namespace live = platform::clouds::live;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = "StorageRequests";

constexpr int kFailed = 1;
constexpr int kNameTaken = 2;
constexpr int kChangedSinceListed = 3;
// The item asked for is not there (any more): for a request bound to a listing, a change since.
constexpr int kGone = 4;

Error failure(std::string message) { return Error{kDomain, kFailed, std::move(message)}; }

Error changedSinceListed(std::string_view name, std::string_view notDone) {
    return Error{kDomain, kChangedSinceListed, changedSinceListedText(name, notDone)};
}

// A move refused as its destination went after the person chose it.
std::string destinationGoneText(std::string_view name) {
    const std::string shown = platform::foundation::displayableName(name);
    return "The folder chosen for " + shown + " was removed after it was listed, so " + shown + " was not moved.";
}

bool isGoneOrChanged(const Error& error) {
    return error.domain == kDomain && (error.code == kChangedSinceListed || error.code == kGone);
}

// A Dropbox refusal as the program tells it apart: a write refused for a revision or kind no longer
// there is a change since the listing; a lookup that found nothing, the item gone.
Error dropboxFailure(const dropbox::DBError& error) {
    const auto tags = error.userInfo.find("error");
    const std::string chain = tags == error.userInfo.end() ? std::string() : tags->second;
    if (error.code == 409 && (chain.starts_with("path_write/conflict") || chain.starts_with("path_lookup/not_file")))
        return Error{kDomain, kChangedSinceListed, error.localizedDescription()};
    if (error.code == 409 && chain.find("not_found") != std::string::npos)
        return Error{kDomain, kGone, error.localizedDescription()};
    return failure(error.localizedDescription());
}

// The device entry a listing showed, by its own bytes: one component of the folder, whatever
// characters it holds (it was read from the folder, so no cloud or archive made it up).
Result<fs::path> listedDeviceEntry(const fs::path& folder, const std::string& name) {
    const bool oneComponent = !name.empty() && name != "." && name != ".." &&
                              name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
    if (!oneComponent) return failure("\"" + platform::foundation::displayableName(name) + "\" is not an item of this folder.");
    return folder / name;
}

bool isSkyDriveRootAlias(const std::string& folder) { return folder.empty() || folder == "me/skydrive"; }

Error nameTaken() { return Error{kDomain, kNameTaken, "File already exist."}; }

// The device folder a path below Documents names, refused when it would leave Documents.
Result<fs::path> deviceFolder(const std::string& folder) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    const fs::path candidate = (documents / folder).lexically_normal();
    if (!platform::foundation::isPathInside(documents, candidate, true))
        return failure("The folder \"" + folder + "\" is outside the device storage.");
    return candidate;
}

Result<fs::path> deviceFile(const std::string& folder, const std::string& name) {
    auto parent = deviceFolder(folder);
    if (!parent.ok()) return parent.error();
    return platform::foundation::containedChild(parent.value(), name);
}

// Puts `from` at `to` without ever replacing what is at `to`: the hard link fails when the name is
// taken, and the destination only ever appears complete.
Status linkWithoutReplacing(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error == std::errc::file_exists) return nameTaken();
    if (error) return failure("The file could not be written: " + error.message());
    return Status::success();
}

// Moves `from` to `to` in one step that fails when the name is taken; where the file system cannot
// refuse a rename so, the file is linked in and the old name removed.
Status moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::success();
    const int error = errno;
    if (error == EEXIST) return nameTaken();
    if (error != EINVAL && error != ENOSYS)
        return failure("The file could not be written: " + std::generic_category().message(error));
    Status linked = linkWithoutReplacing(from, to);
    std::error_code ignored;
    if (linked.ok()) fs::remove(from, ignored);
    return linked;
}

}  // namespace

struct StorageRequests::DropboxAnswers : dropbox::DBRestClientDelegate {
    std::function<void(double)> progress;
    std::function<void(Result<std::string>)> answer;

    void give(Result<std::string> result) {
        auto handler = std::move(answer);
        answer = nullptr;
        progress = nullptr;
        if (handler) handler(std::move(result));
    }
    static Result<std::string> failed(const dropbox::DBError& error) { return failure(error.localizedDescription()); }
    // A cancelled request is never answered: its handlers, which keep their requests alive, go now.
    void drop() {
        answer = nullptr;
        progress = nullptr;
        metadataAnswer = nullptr;
    }

    std::function<void(Result<dropbox::DBMetadata>)> metadataAnswer;

    void giveMetadata(Result<dropbox::DBMetadata> result) {
        auto handler = std::move(metadataAnswer);
        metadataAnswer = nullptr;
        if (handler) handler(std::move(result));
    }
    void restClientLoadedMetadata(dropbox::DBRestClient&, const dropbox::DBMetadata& metadata) override {
        giveMetadata(metadata);
    }
    void restClientLoadMetadataFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        giveMetadata(dropboxFailure(error));
    }
    void restClientCreatedFolder(dropbox::DBRestClient&, const dropbox::DBMetadata& folder) override {
        giveMetadata(folder);
    }
    void restClientCreateFolderFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        giveMetadata(failure(error.localizedDescription()));
    }
    void restClientLoadedSharableLinkForFile(dropbox::DBRestClient&, const std::string& link, const std::string&) override {
        give(link);
    }
    void restClientLoadSharableLinkFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(failed(error));
    }
    void restClientLoadProgressForFile(dropbox::DBRestClient&, double fraction, const std::string&) override {
        report(fraction);
    }
    void restClientLoadedFile(dropbox::DBRestClient&, const std::string& path) override { give(path); }
    void restClientLoadFileFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(failed(error));
    }
    void restClientUploadProgressForFileFrom(dropbox::DBRestClient&, double fraction, const std::string&,
                                             const std::string&) override {
        report(fraction);
    }
    // Through a copy: the report may cancel the requests, which drops `progress`.
    void report(double fraction) const {
        if (const auto reportTo = progress) reportTo(fraction);
    }
    void restClientUploadedFileFromMetadata(dropbox::DBRestClient&, const std::string&, const std::string&,
                                            const dropbox::DBMetadata& metadata) override {
        give(metadata.filename());
    }
    void restClientUploadFileFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        // An upload bound to a revision clashes when the file has moved on from it.
        const auto tags = error.userInfo.find("error");
        const bool clashed = error.code == 409 && tags != error.userInfo.end() && tags->second.starts_with("path/conflict");
        give(clashed ? Result<std::string>(Error{kDomain, kChangedSinceListed, error.localizedDescription()}) : failed(error));
    }
    void restClientDeletedPath(dropbox::DBRestClient&, const std::string& path) override { give(path); }
    void restClientDeletePathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(dropboxFailure(error));
    }
    void restClientMovedPathTo(dropbox::DBRestClient&, const std::string&, const dropbox::DBMetadata& result) override {
        give(result.filename());
    }
    void restClientMovePathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(dropboxFailure(error));
    }
    void restClientCopiedPathTo(dropbox::DBRestClient&, const std::string&, const dropbox::DBMetadata& result) override {
        give(result.filename());
    }
    void restClientCopyPathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) override {
        give(failed(error));
    }
};

struct StorageRequests::LiveAnswers : live::LiveOperationDelegate {
    std::function<void(double)> progress;
    std::function<void(Result<std::string>)> answer;
    // Requests whose record matters whole (listings, new folders).
    std::function<void(Result<nlohmann::json>)> recordAnswer;

    // Answers naming the item (its "name"), with progress when asked for.
    static std::shared_ptr<LiveAnswers> naming(std::function<void(Result<std::string>)> answer,
                                               std::function<void(double)> progress = {}) {
        auto answers = std::make_shared<LiveAnswers>();
        answers->answer = std::move(answer);
        answers->progress = std::move(progress);
        return answers;
    }
    // Answers whose whole record matters.
    static std::shared_ptr<LiveAnswers> recording(std::function<void(Result<nlohmann::json>)> record) {
        auto answers = std::make_shared<LiveAnswers>();
        answers->recordAnswer = std::move(record);
        return answers;
    }
    void fail(const Error& error) {
        if (recordAnswer) recordAnswer(error);
        if (answer) answer(error);
    }

    void liveOperationSucceeded(live::LiveOperation& operation) override {
        if (recordAnswer) recordAnswer(operation.result);
        if (answer) answer(operation.result.value("name", std::string()));
    }
    // A 412 is the service's own If-Match refusal: the item changed since the eTag sent.
    void liveOperationFailed(const live::LiveError& error, live::LiveOperation&) override {
        const int code = error.error.code == 412                  ? kChangedSinceListed
                         : error.code() == "resource_not_found" ? kGone
                                                                : kFailed;
        fail(Error{kDomain, code, error.localizedDescription()});
    }
    void liveDownloadOperationProgressed(const live::LiveOperationProgress& done, const std::string&,
                                         live::LiveOperation&) override {
        if (progress) progress(done.progressPercentage);
    }
    void liveUploadOperationProgressed(const live::LiveOperationProgress& done, live::LiveOperation&) override {
        if (progress) progress(done.progressPercentage);
    }
};

bool StorageRequests::isNameTaken(const Error& error) { return error.domain == kDomain && error.code == kNameTaken; }

bool StorageRequests::isChangedSinceListed(const Error& error) {
    return error.domain == kDomain && error.code == kChangedSinceListed;
}

bool StorageRequests::isGone(const Error& error) { return error.domain == kDomain && error.code == kGone; }

std::shared_ptr<StorageRequests> StorageRequests::create(CloudSignIns signIns) {
    auto requests = std::shared_ptr<StorageRequests>(new StorageRequests(std::move(signIns)));
    // A pending answer keeps whoever waits on it, and they keep these requests: once the program
    // ends nobody answers any more, so the requests let go of what waits, taking no step of it.
    requests->m_cancelAtEnd = platform::foundation::RunLoop::main().postAtShutDown(
        [weak = std::weak_ptr<StorageRequests>(requests)] {
            if (const auto self = weak.lock()) self->cancel();
        },
        "storage requests at the end");
    return requests;
}

const std::shared_ptr<StorageRequests>& StorageRequests::ofPresentSignIns(std::shared_ptr<StorageRequests>& kept) {
    if (auto present = CloudSignIns::current(); kept->m_signIns != present) kept = create(std::move(present));
    return kept;
}

StorageRequests::~StorageRequests() {
    m_cancelAtEnd.cancel();
    if (m_dropbox) m_dropbox->cancelAllRequests();
    cancelSkyDrive();
}

template <typename Fn>
auto StorageRequests::guarded(Fn then) {
    return [self = shared_from_this(), then = std::move(then)](auto&&... args) {
        if (!self->m_cancelled) then(std::forward<decltype(args)>(args)...);
    };
}

void StorageRequests::answerSoon(std::function<void()> answer, const char* label) {
    platform::foundation::RunLoop::main().post(guarded(std::move(answer)), label);
}

StorageRequests::Stored StorageRequests::answeringStatus(Done done) {
    return guarded([done = std::move(done)](Result<std::string> result) {
        done(result.ok() ? Status::success() : Status(result.error()));
    });
}

void StorageRequests::answerDropboxWith(Progress progress, Stored answer) {
    dropbox();
    m_dropboxAnswers->progress = progress ? guarded(std::move(progress)) : Progress();
    m_dropboxAnswers->answer = std::move(answer);
}

void StorageRequests::askSkyDrive(const std::shared_ptr<LiveAnswers>& answers, const SkyDriveStart& start) {
    auto client = AppDelegate::shared().liveClient();
    const bool signedInAsBegun =
        platform::net::OAuth2Session::signInStoredIn(live::LiveConnectClient::kKeychainItem) == m_signIns.skyDrive;
    if (!client || !client->session() || !signedInAsBegun)
        return answerSoon([answers] { answers->fail(failure("SkyDrive is not signed in.")); }, "skydrive not signed in");
    // Those that have answered are gone from the list: a reused set of requests does not collect them.
    std::erase_if(m_skyDriveOperations, [](const auto& operation) { return operation.expired(); });
    m_skyDriveOperations.push_back(start(*client));
}

std::shared_ptr<dropbox::DBRestClient> StorageRequests::dropbox() {
    if (!m_dropbox) {
        m_dropbox = dropbox::DBRestClient::create(dropbox::DBSession::sharedSession(), m_signIns.dropbox);
        m_dropboxAnswers = std::make_shared<DropboxAnswers>();
        m_dropbox->setDelegate(m_dropboxAnswers);
    }
    return m_dropbox;
}

void StorageRequests::fetch(const FileAddress& file, const fs::path& into, Progress progress, Done done) {
    auto finish = answeringStatus(std::move(done));
    switch (file.storage) {
        case Storage::Device: {
            auto source = deviceFile(file.folder, file.name);
            std::error_code error;
            if (source.ok()) fs::copy_file(source.value(), into, fs::copy_options::none, error);
            Result<std::string> result = !source.ok() ? Result<std::string>(source.error())
                                         : error      ? Result<std::string>(failure(error.message()))
                                                      : Result<std::string>(into.string());
            return answerSoon([finish, result]() mutable { finish(result); }, "device file copied");
        }
        case Storage::Dropbox:
            answerDropboxWith(progress, finish);
            return m_dropbox->loadFile(dropboxPathOf(file.folder, file.name), into.string());
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::naming(finish, progress ? Progress(guarded(progress)) : Progress());
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return client.downloadFromPathToFile(file.itemId + "/content", into, answers, "SingleFileFetch");
            });
            return;
        }
        case Storage::GoogleDrive: {
            if (file.downloadUrl.empty())
                return answerSoon([finish] { finish(failure("This Google Drive file has no content to download.")); },
                                  "gdrive no download address");
            auto fetcher = m_drive.service()->fetcherService()->fetcherWithURLString(file.downloadUrl);
            if (progress) {
                fetcher->setProgressHandler([report = guarded(std::move(progress))](std::uint64_t received,
                                                                                    std::int64_t expected) {
                    if (expected > 0) report(std::min(1.0, static_cast<double>(received) / static_cast<double>(expected)));
                });
            }
            fetcher->beginFetchToFile(into, [finish, into](Status status) {
                finish(status.ok() ? Result<std::string>(into.string()) : Result<std::string>(status.error()));
            });
            return;
        }
    }
}

void StorageRequests::storeOnDevice(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                       bool moveSource, Stored stored) {
    auto target = deviceFile(folder.folder, name);
    Status status = target.ok() ? Status::success() : Status(target.error());
    if (status.ok()) status = moveSource ? moveWithoutReplacing(from, target.value()) : linkWithoutReplacing(from, target.value());
    Result<std::string> result = status.ok() ? Result<std::string>(name) : Result<std::string>(status.error());
    answerSoon([stored, result]() mutable { stored(result); }, "device file stored");
}

void StorageRequests::moveDeviceFolder(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                       Stored stored) {
    auto target = deviceFile(folder.folder, name);
    Status status = target.ok() ? Status::success() : Status(target.error());
    std::error_code error;
    // A rename would replace an empty folder of that name; the name must be free.
    if (status.ok() && fs::exists(fs::symlink_status(target.value(), error)))
        status = nameTaken();
    if (status.ok()) {
        fs::rename(from, target.value(), error);
        if (error) status = failure("The folder could not be moved: " + error.message());
    }
    if (status.ok()) CountFolderToSync::followDeviceFolder(from.string(), target.value().string());
    Result<std::string> result = status.ok() ? Result<std::string>(name) : Result<std::string>(status.error());
    answerSoon([stored, result]() mutable { stored(result); }, "device folder moved");
}

void StorageRequests::store(const fs::path& from, const FolderAddress& folder, const std::string& name,
                               Progress progress, Made made) {
    auto finish = guarded(std::move(made));
    switch (folder.storage) {
        case Storage::Device:
            return storeOnDevice(from, folder, name, true, [finish](Result<std::string> stored) {
                if (!stored.ok()) return finish(stored.error());
                finish(Entry{stored.value(), false, {}});
            });
        case Storage::Dropbox:
            answerDropboxWith(progress, [finish](Result<std::string> stored) {
                if (!stored.ok()) return finish(stored.error());
                finish(Entry{stored.value(), false, {}});
            });
            return m_dropbox->uploadFile(name, dropboxPathOf(folder.folder, ""), std::nullopt, from.string());
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
                if (!result.ok()) return finish(result.error());
                finish(Entry{result.value().value("name", std::string()), false, result.value().value("id", std::string()),
                             {}, result.value().value("etag", std::string()), std::nullopt});
            });
            if (progress) answers->progress = guarded(std::move(progress));
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return client.uploadToPathFromFile(folder.folder, name, from, live::LiveOverwriteOption::Rename, answers,
                                                   "SingleFileStore");
            });
            return;
        }
        case Storage::GoogleDrive: {
            gdrive::GDriveFile item;
            item.setTitle(name);
            item.setParents({{folder.folder}});
            auto upload = gdrive::GDriveUploadParameters::uploadParametersWithFileURL(from, mimeTypeForFileName(name));
            if (progress) {
                upload.progress = [report = guarded(std::move(progress))](std::uint64_t sent, std::uint64_t total) {
                    report(total > 0 ? static_cast<double>(sent) / static_cast<double>(total) : 1.0);
                };
            }
            auto query = gdrive::GDriveQuery::queryForFilesInsertWithObject(item, std::move(upload));
            m_drive.service()->executeQuery(query, [finish](Result<gdrive::GDriveQueryResult> result) {
                if (!result.ok()) return finish(result.error());
                const gdrive::GDriveFile& file = result.value().file;
                finish(Entry{file.title, false, file.identifier, file.downloadUrl.value_or(""), file.md5Checksum.value_or(""),
                             std::nullopt});
            });
            return;
        }
    }
}

void StorageRequests::replace(const fs::path& from, const FolderAddress& folder, const Entry& replaced,
                              Progress progress, Stored stored) {
    auto finish = guarded(std::move(stored));
    switch (folder.storage) {
        case Storage::Device: {
            auto target = deviceFile(folder.folder, replaced.name);
            Status status = target.ok() ? Status::success() : Status(target.error());
            std::error_code error;
            // A rename takes the old file's place in one step, and only the file listed's: one saved over,
            // replaced or become a folder since is another's work, and stays.
            if (status.ok()) {
                const auto now = platform::foundation::DeviceItemState::of(target.value());
                if (!now || !replaced.device || !replaced.device->isSameItem(*now))
                    status = changedSinceListed(replaced.name, "replaced");
            }
            if (status.ok()) {
                fs::rename(from, target.value(), error);
                if (error) status = failure("The file could not be written: " + error.message());
            }
            Result<std::string> result = status.ok() ? Result<std::string>(replaced.name) : Result<std::string>(status.error());
            return answerSoon([finish, result]() mutable { finish(result); }, "device file replaced");
        }
        case Storage::Dropbox:
            answerDropboxWith(progress, finish);
            // Without the revision listed there is nothing to bind the replace to: it is refused as a clash.
            return m_dropbox->uploadFile(replaced.name, dropboxPathOf(folder.folder, ""), replaced.revision, from.string(),
                                         dropbox::DBRestClient::OnClash::Refuse);
        case Storage::SkyDrive:
        case Storage::GoogleDrive:
            // Neither binds an overwrite to the version listed, and both check the bytes only once they
            // stand in the old file's place: a file replacing one there goes up under a scratch name
            // (TransferRun), and this one-step form is refused.
            return answerSoon([finish, name = replaced.name] {
                finish(failure("\"" + platform::foundation::displayableName(name) + "\" can't be replaced in one step on this storage."));
            }, "one-step replace refused");
    }
}

ListedItem StorageRequests::listedItem(const FolderAddress& folder, const Entry& entry) {
    ListedItem item;
    item.address = {folder.storage, folder.folder, entry.name, {}, entry.address};
    if (folder.storage == Storage::SkyDrive || folder.storage == Storage::GoogleDrive) item.address.itemId = entry.id;
    item.isFolder = entry.isFolder;
    item.id = entry.id;
    item.revision = entry.revision;
    item.device = entry.device;
    return item;
}

void StorageRequests::whileListed(const ListedItem& item, std::string_view notDone, std::function<void()> then,
                                  std::function<void(Error)> refused) {
    const std::string name = item.name();
    const std::string what(notDone);
    auto refuseChanged = [refused, name, what](const Error& error) {
        refused(isGoneOrChanged(error) ? changedSinceListed(name, what) : error);
    };
    switch (item.address.storage) {
        case Storage::Device: {
            auto folder = deviceFolder(item.address.folder);
            auto entry = folder.ok() ? listedDeviceEntry(folder.value(), name) : Result<fs::path>(folder.error());
            if (!entry.ok()) return answerSoon([refused, error = entry.error()] { refused(error); }, "device entry refused");
            const auto now = platform::foundation::DeviceItemState::of(entry.value());
            if (!now || !item.device || !item.device->isSameItem(*now))
                return answerSoon([refused, error = changedSinceListed(name, what)] { refused(error); }, "device entry changed");
            return then();
        }
        case Storage::Dropbox:
            dropbox();
            m_dropboxAnswers->metadataAnswer = guarded([item, then, refused, refuseChanged, name, what](
                                                           Result<dropbox::DBMetadata> now) {
                if (!now.ok()) return refuseChanged(now.error());
                const dropbox::DBMetadata& current = now.value();
                const bool same = !item.id.empty() && current.id() == item.id && current.isDirectory() == item.isFolder &&
                                  (item.isFolder || current.rev() == item.revision);
                if (!same) return refused(changedSinceListed(name, what));
                then();
            });
            return m_dropbox->loadItemMetadata(dropboxPathOf(item.address.folder, item.address.name));
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::recording(guarded([item, then, refused, refuseChanged, name, what](
                                                              Result<nlohmann::json> now) {
                if (!now.ok()) return refuseChanged(now.error());
                const nlohmann::json& current = now.value();
                const std::string type = current.value("type", std::string());
                const bool sameFolder = isSkyDriveRootAlias(item.address.folder) ||
                                        current.value("parent_id", nlohmann::json()) == item.address.folder;
                const bool same = !item.revision.empty() && current.value("etag", std::string()) == item.revision &&
                                  sameFolder && (type == "folder" || type == "album") == item.isFolder;
                if (!same) return refused(changedSinceListed(name, what));
                then();
            }));
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return client.getWithPath(item.address.itemId, answers, "ListedItemCheck");
            });
            return;
        }
        case Storage::GoogleDrive: {
            // The listing names the top folder by its alias; the item names its folder by the real id.
            auto compare = [self = shared_from_this(), item, then, refused, refuseChanged, name, what](
                               const std::string& folderId) {
                self->m_drive.service()->executeQuery(
                    gdrive::GDriveQuery::queryForFilesGetWithFileId(item.address.itemId),
                    self->guarded([item, folderId, then, refused, refuseChanged, name, what](
                                      Result<gdrive::GDriveQueryResult> now) {
                        if (!now.ok() && now.error().code == 404) return refused(changedSinceListed(name, what));
                        if (!now.ok()) return refuseChanged(now.error());
                        const gdrive::GDriveFile& current = now.value().file;
                        const bool inFolder = std::any_of(current.parents.begin(), current.parents.end(),
                                                          [&](const auto& parent) { return parent.identifier == folderId; });
                        const bool same = !current.explicitlyTrashed && inFolder && current.isFolder() == item.isFolder &&
                                          (item.revision.empty() || current.md5Checksum.value_or("") == item.revision);
                        if (!same) return refused(changedSinceListed(name, what));
                        then();
                    }));
            };
            if (item.address.folder != "root") return compare(item.address.folder);
            m_drive.service()->executeQuery(gdrive::GDriveQuery::queryForFilesGetWithFileId("root"),
                                            guarded([compare, refused](Result<gdrive::GDriveQueryResult> root) {
                                                if (!root.ok()) return refused(root.error());
                                                compare(root.value().file.identifier);
                                            }));
            return;
        }
    }
}

void StorageRequests::remove(const ListedItem& item, Done done, Removal how) {
    auto finish = answeringStatus(std::move(done));
    const std::string name = item.name();
    // Whatever refuses the request for a change or an absence, the person hears the item's name.
    Stored answer = [finish, name](Result<std::string> result) {
        if (!result.ok() && isGoneOrChanged(result.error())) result = changedSinceListed(name, "deleted");
        finish(result);
    };
    auto refused = [answer](Error error) { answer(std::move(error)); };
    switch (item.address.storage) {
        case Storage::Device: return removeFromDevice(item, answer);
        case Storage::Dropbox:
            // A file's delete carries its revision, which the service compares in the same step.
            if (!item.isFolder) {
                if (item.revision.empty()) return answerSoon([refused, name] { refused(changedSinceListed(name, "deleted")); }, "dropbox file unlisted");
                answerDropboxWith(nullptr, answer);
                return m_dropbox->deletePath(dropboxPathOf(item.address.folder, item.address.name), item.revision);
            }
            return whileListed(item, "deleted", [self = shared_from_this(), item, answer] {
                self->answerDropboxWith(nullptr, answer);
                self->m_dropbox->deletePath(dropboxPathOf(item.address.folder, item.address.name));
            }, refused);
        case Storage::SkyDrive:
            return whileListed(item, "deleted", [self = shared_from_this(), item, answer] {
                auto answers = LiveAnswers::naming(self->guarded(answer));
                self->askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                    return client.deleteWithPath(item.address.itemId, answers, "ListedItemDelete", item.revision);
                });
            }, refused);
        case Storage::GoogleDrive:
            return whileListed(item, "deleted", [self = shared_from_this(), item, answer, how] {
                self->m_drive.service()->executeQuery(
                    how == Removal::ToTrash ? gdrive::GDriveQuery::queryForFilesTrashWithFileId(item.address.itemId)
                                            : gdrive::GDriveQuery::queryForFilesDeleteWithFileId(item.address.itemId),
                    self->guarded([answer, name = item.name()](Result<gdrive::GDriveQueryResult> result) {
                        answer(result.ok() ? Result<std::string>(name) : Result<std::string>(result.error()));
                    }));
            }, refused);
    }
}

void StorageRequests::removeDropboxItemById(const std::string& id, const std::string& name, Done done) {
    auto finish = answeringStatus(std::move(done));
    dropbox();
    m_dropboxAnswers->metadataAnswer = guarded([self = shared_from_this(), id, name, finish](Result<dropbox::DBMetadata> now) {
        if (!now.ok()) return finish(now.error());
        if (now.value().filename() != name) return finish(changedSinceListed(name, "deleted"));
        self->answerDropboxWith(nullptr, finish);
        self->m_dropbox->deleteItemWithId(id);
    });
    m_dropbox->loadItemMetadataWithId(id);
}

void StorageRequests::removeFromDevice(const ListedItem& item, Stored finish) {
    const std::string name = item.name();
    auto folder = deviceFolder(item.address.folder);
    auto target = folder.ok() ? listedDeviceEntry(folder.value(), name) : Result<fs::path>(folder.error());
    Result<std::string> result = name;
    if (!target.ok()) {
        result = target.error();
    } else if (const auto now = platform::foundation::DeviceItemState::of(target.value());
               !now || !item.device || !item.device->isSameItem(*now)) {
        result = changedSinceListed(name, "deleted");
    } else if (now->kind == platform::foundation::DeviceItemState::Kind::Folder &&
               !CountFolderToSync::followDeviceFolder(target.value().string(), std::nullopt).empty()) {
        // A folder holding synced folders goes only once their sync is off: the screens ask first.
        result = failure("\"" + platform::foundation::displayableName(name) + "\" holds a folder synced with Dropbox. "
                         "Turn its sync off first.");
    } else {
        std::error_code error;
        if (now->kind == platform::foundation::DeviceItemState::Kind::Folder) fs::remove_all(target.value(), error);
        else fs::remove(target.value(), error);
        if (error) result = failure("\"" + platform::foundation::displayableName(name) + "\" could not be deleted: " + error.message());
    }
    answerSoon([finish, result]() mutable { finish(result); }, "listed device item removed");
}

void StorageRequests::renameOnDevice(const ListedItem& item, const std::string& newName, Stored finish) {
    auto from = deviceFile(item.address.folder, item.address.name);
    auto to = deviceFile(item.address.folder, newName);
    Status status = !from.ok() ? Status(from.error()) : !to.ok() ? Status(to.error()) : Status::success();
    if (status.ok()) {
        const auto now = platform::foundation::DeviceItemState::of(from.value());
        if (!now || !item.device || !item.device->isSameItem(*now)) status = changedSinceListed(item.name(), "renamed");
    }
    if (status.ok()) status = moveWithoutReplacing(from.value(), to.value());
    // A synced folder (or one holding one) keeps its sync under the new name.
    if (status.ok()) CountFolderToSync::followDeviceFolder(from.value().string(), to.value().string());
    Result<std::string> result = status.ok() ? Result<std::string>(newName) : Result<std::string>(status.error());
    answerSoon([finish, result]() mutable { finish(result); }, "device item renamed");
}

void StorageRequests::relocate(const ListedItem& item, const FolderAddress& folder, bool move, Stored stored) {
    auto guardedStored = guarded(std::move(stored));
    if (!move) return relocateFile(item, folder, false, guardedStored);
    // The service's own refusal of a version changed since (SkyDrive's) names the item as the check's does.
    Stored finish = [guardedStored, name = item.name()](Result<std::string> result) {
        if (!result.ok() && isChangedSinceListed(result.error())) result = changedSinceListed(name, "moved");
        guardedStored(result);
    };
    // A move takes the item away from where the person saw it: only while it is still that one.
    whileListed(item, "moved", [self = shared_from_this(), item, folder, finish, guardedStored] {
        self->relocateFile(item, folder, true, [self, item, finish, guardedStored](Result<std::string> result) {
            if (result.ok() || result.error().domain != kDomain || result.error().code != kGone) return finish(result);
            // The service's "not found" names neither side: the item, read again, tells which went.
            // Still the one listed, it is the folder chosen for it that is gone. Nothing was moved.
            self->whileListed(item, "moved", [guardedStored, name = item.name()] {
                guardedStored(Error{kDomain, kChangedSinceListed, destinationGoneText(name)});
            }, [finish](Error error) { finish(std::move(error)); });
        });
    }, [finish](Error error) { finish(std::move(error)); });
}

void StorageRequests::relocateFile(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish) {
    const FileAddress& file = item.address;
    switch (file.storage) {
        case Storage::Device: {
            auto source = deviceFile(file.folder, file.name);
            if (!source.ok()) return answerSoon([finish, error = source.error()] { finish(error); }, "device path refused");
            if (move && fs::is_directory(source.value())) return moveDeviceFolder(source.value(), folder, file.name, finish);
            return storeOnDevice(source.value(), folder, file.name, move, finish);
        }
        case Storage::Dropbox: {
            answerDropboxWith(nullptr, finish);
            const std::string from = dropboxPathOf(file.folder, file.name);
            const std::string to = dropboxPathOf(folder.folder, file.name);
            return move ? m_dropbox->movePath(from, to) : m_dropbox->copyPath(from, to);
        }
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::naming([finish, name = file.name](Result<std::string> result) {
                // A copy's answer may carry no record; the item keeps its name.
                if (result.ok() && result.value().empty()) result = name;
                finish(result);
            });
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return move ? client.moveFromPath(file.itemId, folder.folder, answers, "SingleFileMove", item.revision)
                            : client.copyFromPath(file.itemId, folder.folder, answers, "SingleFileCopy");
            });
            return;
        }
        case Storage::GoogleDrive: {
            gdrive::GDriveFile item;
            item.setParents({{folder.folder}});
            if (!move) item.setTitle(file.name);
            auto query = move ? gdrive::GDriveQuery::queryForFilesUpdateWithObject(item, file.itemId)
                              : gdrive::GDriveQuery::queryForFilesCopyWithObject(item, file.itemId);
            m_drive.service()->executeQuery(query, [finish, name = file.name](Result<gdrive::GDriveQueryResult> result) {
                if (!result.ok()) return finish(result.error());
                finish(result.value().file.title.empty() ? name : result.value().file.title);
            });
            return;
        }
    }
}

void StorageRequests::rename(const ListedItem& item, const std::string& newName, Stored stored) {
    auto guardedStored = guarded(std::move(stored));
    const std::string name = item.name();
    Stored finish = [guardedStored, name](Result<std::string> result) {
        if (!result.ok() && isGoneOrChanged(result.error())) result = changedSinceListed(name, "renamed");
        guardedStored(result);
    };
    auto refused = [finish](Error error) { finish(std::move(error)); };
    if (auto safe = platform::foundation::safePathComponent(newName); !safe.ok())
        return answerSoon([finish, error = safe.error()] { finish(error); }, "new name refused");
    switch (item.address.storage) {
        case Storage::Device: return renameOnDevice(item, newName, finish);
        case Storage::Dropbox:
            // move_v2 takes no revision: the item is read just before, and a folder moves whole, with
            // whatever it holds by then.
            return whileListed(item, "renamed", [self = shared_from_this(), item, newName, finish] {
                self->answerDropboxWith(nullptr, finish);
                self->m_dropbox->movePath(dropboxPathOf(item.address.folder, item.address.name),
                                          dropboxPathOf(item.address.folder, newName));
            }, refused);
        case Storage::SkyDrive:
            return whileListed(item, "renamed", [self = shared_from_this(), item, newName, finish] {
                auto answers = LiveAnswers::naming(finish);
                self->askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                    return client.putWithPath(item.address.itemId, {{"name", newName}}, answers, "SingleItemRename",
                                              item.revision);
                });
            }, refused);
        case Storage::GoogleDrive:
            return whileListed(item, "renamed", [self = shared_from_this(), item, newName, finish] {
                gdrive::GDriveFile renamed;
                renamed.setTitle(newName);
                self->m_drive.service()->executeQuery(
                    gdrive::GDriveQuery::queryForFilesPatchWithObject(renamed, item.address.itemId),
                    self->guarded([finish, newName](Result<gdrive::GDriveQueryResult> result) {
                        finish(result.ok() ? Result<std::string>(newName) : Result<std::string>(result.error()));
                    }));
            }, refused);
    }
}

namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void StorageRequests::list(const FolderAddress& folder, Listed listed) {
    listWithLeftOut(folder, [listed = std::move(listed)](Result<Listing> result) {
        if (!result.ok()) return listed(result.error());
        listed(std::move(result.value().entries));
    });
}

void StorageRequests::listWithLeftOut(const FolderAddress& folder, ListedWhole listed) {
    auto finish = guarded(std::move(listed));
    using Entries = std::vector<Entry>;
    switch (folder.storage) {
        case Storage::Device: {
            auto path = deviceFolder(folder.folder);
            if (!path.ok()) return answerSoon([finish, error = path.error()] { finish(error); }, "device folder refused");
            Entries entries;
            std::error_code error;
            for (fs::directory_iterator it(path.value(), error), end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (name == ".DS_Store") continue;
                Entry entry{name, false, {}};
                entry.device = platform::foundation::DeviceItemState::of(it->path());
                // An entry that cannot be looked up (a folder listed but not searched) is not one to copy
                // or replace: the folder counts as unreadable. One gone since the listing stays a name.
                struct stat info {};
                if (!entry.device && ::lstat(it->path().c_str(), &info) != 0 && errno != ENOENT) {
                    error = std::error_code(errno, std::generic_category());
                    break;
                }
                std::error_code target;
                // A link leading nowhere is no folder.
                entry.isFolder = it->is_directory(target);
                if (target && target != std::errc::no_such_file_or_directory) {
                    error = target;
                    break;
                }
                entries.push_back(std::move(entry));
            }
            // A folder that vanished or can't be read is not an empty one: whatever copies it must know.
            if (error) {
                return answerSoon([finish, message = "The folder \"" + folder.folder + "\" could not be read: " + error.message()] {
                    finish(failure(message));
                }, "device folder unreadable");
            }
            return answerSoon([finish, entries] { finish(Listing{entries, {}}); }, "device folder listed");
        }
        case Storage::Dropbox: {
            dropbox();
            std::string asked = dropboxPathOf(folder.folder, "");
            if (asked.size() > 1) asked.pop_back();
            m_dropboxAnswers->metadataAnswer = [finish, asked](Result<dropbox::DBMetadata> result) {
                if (!result.ok()) return finish(result.error());
                Listing listing;
                for (const auto& child : result.value().contents())
                    listing.entries.push_back({lastComponent(child.path()), child.isDirectory(), child.id(), {},
                                               child.isDirectory() ? std::string() : child.rev(), std::nullopt});
                for (const auto& entry : result.value().leftOut()) listing.leftOut.push_back(dropbox_left_out::line(entry, asked));
                finish(std::move(listing));
            };
            return m_dropbox->loadMetadata(asked);
        }
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
                if (!result.ok()) return finish(result.error());
                Entries entries;
                const auto& data = result.value().contains("data") ? result.value()["data"] : nlohmann::json::array();
                for (const auto& item : data) {
                    const std::string type = item.value("type", std::string());
                    entries.push_back({item.value("name", std::string()), type == "folder" || type == "album",
                                       item.value("id", std::string()), {}, item.value("etag", std::string()),
                                       std::nullopt});
                }
                finish(Listing{std::move(entries), {}});
            });
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return client.getWithPath(folder.folder + "/files", answers, "load-folder-content");
            });
            return;
        }
        case Storage::GoogleDrive: {
            auto query = gdrive::GDriveQuery::queryForFilesList();
            query.setQ("'" + folder.folder + "' in parents");
            m_drive.service()->executeQuery(query, [finish](Result<gdrive::GDriveQueryResult> result) {
                if (!result.ok()) return finish(result.error());
                Entries entries;
                for (const auto& item : result.value().items)
                    if (!item.explicitlyTrashed)
                        entries.push_back({item.title, item.isFolder(), item.identifier, item.downloadUrl.value_or(""),
                                           item.md5Checksum.value_or(""), std::nullopt});
                finish(Listing{std::move(entries), {}});
            });
            return;
        }
    }
}

bool StorageRequests::confirmsFolder(const FolderAddress& folder) {
    return !folder.listedId.empty() && (folder.storage == Storage::Dropbox || folder.storage == Storage::GoogleDrive);
}

void StorageRequests::confirmFolder(const FolderAddress& folder, Done done) {
    auto finish = guarded(std::move(done));
    const std::string& id = folder.listedId;
    if (!confirmsFolder(folder)) return answerSoon([finish] { finish(Status::success()); }, "folder needs no check");
    const std::string gone = "the folder chosen was moved, renamed, trashed or deleted after it was listed";
    if (folder.storage == Storage::Dropbox) {
        const auto slash = folder.folder.rfind('/');
        ListedItem chosen;
        chosen.address = {Storage::Dropbox, slash == std::string::npos ? "" : folder.folder.substr(0, slash),
                          slash == std::string::npos ? folder.folder : folder.folder.substr(slash + 1), {}, {}};
        chosen.isFolder = true;
        chosen.id = id;
        return whileListed(chosen, "written into", [finish] { finish(Status::success()); }, [finish, gone](Error error) {
            finish(isChangedSinceListed(error) ? Error{kDomain, kChangedSinceListed, gone} : std::move(error));
        });
    }
    m_drive.service()->executeQuery(
        gdrive::GDriveQuery::queryForFilesGetWithFileId(id), [finish, gone](Result<gdrive::GDriveQueryResult> now) {
            if (!now.ok() && now.error().code != 404) return finish(now.error());
            const bool stands = now.ok() && now.value().file.isFolder() && !now.value().file.explicitlyTrashed;
            finish(stands ? Status::success() : Status(Error{kDomain, kChangedSinceListed, gone}));
        });
}

void StorageRequests::createFolder(const FolderAddress& parent, const std::string& name, Made made) {
    auto finish = guarded(std::move(made));
    if (auto safe = platform::foundation::safePathComponent(name); !safe.ok())
        return answerSoon([finish, error = safe.error()] { finish(error); }, "folder name refused");
    switch (parent.storage) {
        case Storage::Device: {
            auto path = deviceFile(parent.folder, name);
            std::error_code error;
            const bool made = path.ok() && fs::create_directory(path.value(), error);
            // The parent deleted or renamed meanwhile (a copy into it still going) is not a name taken.
            const bool parentGone = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
            // The folder as made, by which a replace knows it from any other folder of its name later.
            Result<Entry> result = made         ? Result<Entry>(Entry{name, true, {}, {}, {},
                                                                      platform::foundation::DeviceItemState::of(path.value())})
                                   : parentGone ? Result<Entry>(failure("The folder it was to go into is no longer there."))
                                                : Result<Entry>(failure("A file or folder named \"" + name + "\" already exists."));
            return answerSoon([finish, result] { finish(result); }, "device folder made");
        }
        case Storage::Dropbox:
            dropbox();
            m_dropboxAnswers->metadataAnswer = [finish](Result<dropbox::DBMetadata> result) {
                if (!result.ok()) return finish(result.error());
                finish(Entry{lastComponent(result.value().path()), true, result.value().id()});
            };
            return m_dropbox->createFolder(dropboxPathOf(parent.folder, name));
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
                if (!result.ok()) return finish(result.error());
                finish(Entry{result.value().value("name", std::string()), true, result.value().value("id", std::string())});
            });
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return client.postWithPath(parent.folder.empty() ? "me/skydrive" : parent.folder,
                                           {{"name", name}, {"description", "New Folder"}, {"type", "folder"}}, answers,
                                           "Create_Folder");
            });
            return;
        }
        case Storage::GoogleDrive: {
            gdrive::GDriveFile folder;
            folder.setTitle(name);
            folder.setMimeType(gdrive::kGDriveFolderMimeType);
            folder.setParents({{parent.folder}});
            m_drive.service()->executeQuery(gdrive::GDriveQuery::queryForFilesInsertWithObject(folder),
                                            [finish](Result<gdrive::GDriveQueryResult> result) {
                                                if (!result.ok()) return finish(result.error());
                                                finish(Entry{result.value().file.title, true, result.value().file.identifier});
                                            });
            return;
        }
    }
}

void StorageRequests::shareLink(const FileAddress& file, Stored link) {
    auto finish = guarded(std::move(link));
    switch (file.storage) {
        case Storage::Dropbox:
            answerDropboxWith(nullptr, finish);
            return m_dropbox->loadSharableLinkForFile(dropboxPathOf(file.folder, file.name));
        case Storage::SkyDrive: {
            auto answers = LiveAnswers::recording([finish](Result<nlohmann::json> result) {
                if (!result.ok()) return finish(result.error());
                finish(result.value().value("link", std::string()));
            });
            askSkyDrive(answers, [&](live::LiveConnectClient& client) {
                return client.getWithPath(file.itemId + "/shared_read_link", answers, "onClickGetLinkToFileButton");
            });
            return;
        }
        case Storage::Device:
        case Storage::GoogleDrive:
            return answerSoon([finish] { finish(failure("This file has no link to ask for.")); }, "no share link");
    }
}

void StorageRequests::cancel() {
    m_cancelled = true;
    if (m_dropbox) m_dropbox->cancelAllRequests();
    if (m_dropboxAnswers) m_dropboxAnswers->drop();
    // Only a service already asked has fetches to stop; making one here would read the keychain for nothing.
    if (const auto drive = m_drive.made()) drive->fetcherService()->stopAllFetchers();
    cancelSkyDrive();
}

void StorageRequests::cancelSkyDrive() {
    const auto operations = std::move(m_skyDriveOperations);
    m_skyDriveOperations.clear();
    for (const auto& operation : operations)
        if (const auto running = operation.lock()) running->cancel();
}
