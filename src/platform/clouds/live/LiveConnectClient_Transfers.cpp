/*
 * Moves file contents to and from OneDrive and checks them against what the service has stored. A
 * download reads the item's size and quickXorHash first, then fetches the content and refuses a
 * body that differs. An upload goes out as one request or, above the simple limit, piece by piece
 * through an upload session, which is asked where it stands when a piece's answer is lost or
 * unclear. The upload steps share the task's size, its data or source file, the recovery count and
 * the digest of the bytes sent, which is held against the stored item's hash.
 */
#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveConnectTask.h"
#include "platform/clouds/live/LiveRecords.h"
#include "platform/foundation/RunLoop.h"

namespace platform::clouds::live {

using foundation::Error;
using foundation::RunLoop;

namespace {

// Above this a file goes through an upload session: the service guarantees simple uploads up to 4 MB.
constexpr std::uint64_t kSimpleUploadLimit = 4ull * 1024 * 1024;
// Session parts must be multiples of 320 KiB; 10 MiB is within the recommended range.
constexpr std::uint64_t kSessionPartSize = 32ull * 320 * 1024;
// Asking the session where it stands and resuming is tried this often without the upload moving on.
constexpr int kMaxUploadRecoveries = 3;
// Waits before asking again a session that holds every byte but has not answered with the item yet.
constexpr foundation::Seconds kSessionSettleWait{1.0};

// Tells a finished upload's answer from a session status: the item has an id, while a status lists
// the ranges still wanted.
bool isDriveItem(const nlohmann::json& answer) { return answer.is_object() && answer.contains("id"); }

// file.hashes.quickXorHash of a driveItem; empty when the service gave none.
std::string quickXorHashOf(const nlohmann::json& item) {
    // Each level is tested before it is entered, as a folder has no file member and the hash can
    // be absent.
    if (!item.is_object()) return {};
    const auto file = item.find("file");
    if (file == item.end() || !file->is_object()) return {};
    const auto hashes = file->find("hashes");
    if (hashes == file->end() || !hashes->is_object()) return {};
    const auto hash = hashes->find("quickXorHash");
    return hash != hashes->end() && hash->is_string() ? hash->get<std::string>() : std::string();
}

// The size of a file's driveItem; none for anything else or a size no file has.
std::optional<std::uint64_t> sizeOf(const nlohmann::json& item) {
    if (!item.is_object() || !item.contains("file")) return std::nullopt;
    const auto size = item.find("size");
    // nlohmann parses 120 as unsigned, but -1 as signed and 12.5 as a float, so the last two give
    // none. A size of 0 is a real value and is compared like another.
    if (size == item.end() || !size->is_number_unsigned()) return std::nullopt;
    return size->get<std::uint64_t>();
}

LiveError damaged(std::string message) {
    return LiveError{Error{net::kHttpTransportErrorDomain, net::kChecksumMismatch, std::move(message)},
                     {{"code", "request_failed"}}};
}

// The first byte the session still expects, from {"nextExpectedRanges":["26-", ...]}; none when the
// answer lists no range.
std::optional<std::uint64_t> firstExpectedByte(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto ranges = answer.find("nextExpectedRanges");
    if (ranges == answer.end() || !ranges->is_array() || ranges->empty() || !ranges->front().is_string())
        return std::nullopt;
    // Only the first range matters, and from_chars stops at the dash: "26-" and "26-99" both give
    // 26. Text without leading digits, or a number too large for 64 bits, gives none.
    const std::string range = ranges->front().get<std::string>();
    std::uint64_t first = 0;
    const auto [end, error] = std::from_chars(range.data(), range.data() + range.size(), first);
    if (error != std::errc() || end == range.data()) return std::nullopt;
    return first;
}

// Keeps the fraction between 0 and 1: 5 MiB of 20 MiB gives 0.25, a count past the total is held
// at 1.0, and a total of zero or less gives 0.0 instead of a division by it.
LiveOperationProgress progressOf(std::uint64_t done, std::int64_t total) {
    LiveOperationProgress progress;
    progress.bytesTransferred = done;
    progress.totalBytes = total;
    progress.progressPercentage =
        total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
    return progress;
}

// Tells the task's delegate how far it has come. The task and its delegate are held for the call: a
// cancel made from inside the delegate lets go of both, and of the callback that called this.
template <typename TaskPointer, typename Tell>
void tellProgress(const TaskPointer& task, const Tell& tell) {
    const TaskPointer held = task;
    if (const auto delegate = held->delegate) tell(*delegate, *held->operation);
}

}  // namespace

std::shared_ptr<LiveOperation> LiveConnectClient::downloadFromPath(const std::string& path, Delegate delegate,
                                                                   const std::string& userState) {
    auto task = makeTask(path, "GET", std::move(delegate), userState);
    startDownload(task, std::nullopt);
    return task->operation;
}

std::shared_ptr<LiveOperation> LiveConnectClient::downloadFromPathToFile(const std::string& path,
                                                                         const std::filesystem::path& destination,
                                                                         Delegate delegate,
                                                                         const std::string& userState) {
    auto task = makeTask(path, "GET", std::move(delegate), userState);
    startDownload(task, destination);
    return task->operation;
}

// Makes two requests on one task, the item's record and then its content. If the record request
// fails, the download ends before the content is asked for. A hash or size the record lacks leaves
// out that one check.
void LiveConnectClient::startDownload(const std::shared_ptr<Task>& task,
                                      std::optional<std::filesystem::path> destination) {
    auto self = shared_from_this();
    RunLoop::main().post(
        [self, task, destination] {
            // The call's path has to end in "/content": those eight characters are cut off to get
            // the item's own path, so /me/drive/items/7/content becomes
            // /me/drive/items/7?$select=id,size,file.
            auto call = graphCallForDownload(task->operation->path);
            if (!call) return self->fail(task, LiveError{call.error(), {{"code", "request_url_invalid"}}});
            // The item's quickXorHash first: the bytes are checked against it before they take the target's name.
            GraphCall item{"GET", call.value().path.substr(0, call.value().path.size() - std::string_view("/content").size()) +
                                      "?$select=id,size,file", nullptr, LiveAnswerShape::Item};
            self->send(task, self->apiRequest(item), [self, task, destination, call = call.value()](const net::HttpResponse& answer) {
                const nlohmann::json record = foundation::parseJson(answer.body);
                self->fetchContent(task, call, {quickXorHashOf(record), sizeOf(record)}, destination);
            });
        },
        "live download " + task->operation->path);
}

void LiveConnectClient::fetchContent(const std::shared_ptr<Task>& task, const GraphCall& call, const StoredContent& stored,
                                     std::optional<std::filesystem::path> destination) {
    auto self = shared_from_this();
    net::HttpRequest request = apiRequest(call);
    // Graph answers a content request with a redirect to the address that holds the bytes;
    // unfollowed, its 302 would be a failure to send.
    request.followRedirects = true;
    if (destination) request.responseFile = *destination;
    // Must come before acceptBody is built, as the lambda copies this pointer. It stays null when
    // no hash is known, and the hash test is then skipped.
    if (!stored.quickXorHash.empty()) request.receivedDigest = net::ContentDigest::make(net::ContentDigest::Kind::QuickXorHash);
    // Checked whatever the answer announces: a body cut short without a length announced must not pass.
    request.acceptBody = [digest = request.receivedDigest, stored](const net::HttpResponse& response) -> foundation::Status {
        // With 1000 bytes stored and 990 received the body is refused here, even if the HTTP
        // exchange itself ended well.
        if (stored.size && response.bodyBytes != *stored.size)
            return damaged("The downloaded file is damaged: it is not of the size stored on OneDrive.").error;
        if (digest && !digest->matches(stored.quickXorHash))
            return damaged("The downloaded file is damaged: its content is not the one stored on OneDrive.").error;
        return foundation::Status::success();
    };
    net::HttpCallbacks progress;
    progress.downloadProgress = [task](std::uint64_t received, std::int64_t total) {
        tellProgress(task, [&](LiveOperationDelegate& delegate, LiveOperation& operation) {
            delegate.liveDownloadOperationProgressed(progressOf(received, total), std::string(), operation);
        });
    };
    send(
        task, std::move(request),
        [self, task, destination](const net::HttpResponse& response) {
            // Where the file stands: the destination, or the free name beside it where a file came under that name.
            if (destination) task->operation->filePath = response.storedAt.empty() ? *destination : response.storedAt;
            else task->operation->data = response.body;
            // The result is an empty object: the delegate finds the content in the operation's
            // data or filePath, both set before it is told.
            self->succeed(task, nlohmann::json::object());
        },
        std::move(progress));
}

std::shared_ptr<LiveOperation> LiveConnectClient::uploadToPath(const std::string& folderId, const std::string& fileName,
                                                               std::string data, LiveOverwriteOption overwrite,
                                                               Delegate delegate, const std::string& userState) {
    auto task = makeTask(folderId, "UPLOAD", std::move(delegate), userState);
    // Read before the next line moves data into the task.
    task->size = data.size();
    task->data = std::move(data);
    auto self = shared_from_this();
    RunLoop::main().post([self, task, folderId, fileName, overwrite] {
        self->startUpload(task, folderId, fileName, overwrite, task->size);
    }, "live upload " + fileName);
    return task->operation;
}

std::shared_ptr<LiveOperation> LiveConnectClient::uploadToPathFromFile(const std::string& folderId,
                                                                       const std::string& fileName,
                                                                       const std::filesystem::path& source,
                                                                       LiveOverwriteOption overwrite, Delegate delegate,
                                                                       const std::string& userState) {
    auto task = makeTask(folderId, "UPLOAD", std::move(delegate), userState);
    task->source = source;
    auto self = shared_from_this();
    RunLoop::main().post([self, task, folderId, fileName, overwrite] {
        std::error_code ec;
        // This size decides between one request and a session, and gives the ranges and the final
        // check their total, so the file should keep its length until the upload ends. An empty
        // path fails here as well, which matters because the later steps take an empty source to
        // mean data in memory.
        const std::uint64_t size = std::filesystem::file_size(task->source, ec);
        if (ec) {
            return self->fail(task, liveErrorFromTransport(Error{kLiveErrorDomain, 0,
                                                                 "The file to upload could not be read."}));
        }
        task->size = size;
        self->startUpload(task, folderId, fileName, overwrite, size);
    }, "live upload " + fileName);
    return task->operation;
}

// Chooses the route by size: exactly 4 MiB (4194304 bytes) still goes out as one request, one byte
// more opens a session. Empty files take the simple route, so uploadPart has no empty range to
// describe. Folder, name and overwrite choice are kept on the task for the steps after the last
// byte, which may look the file up or remove it.
void LiveConnectClient::startUpload(const std::shared_ptr<Task>& task, const std::string& folderId,
                                    const std::string& fileName, LiveOverwriteOption overwrite, std::uint64_t size) {
    auto self = shared_from_this();
    task->folderId = folderId;
    task->fileName = fileName;
    task->mayReplace = overwrite == LiveOverwriteOption::Overwrite;
    if (size > kSimpleUploadLimit) {
        auto call = graphCallForUploadSession(folderId, fileName, overwrite);
        if (!call) return fail(task, LiveError{call.error(), {{"code", "request_url_invalid"}}});
        return send(task, apiRequest(call.value()), [self, task](const net::HttpResponse& response) {
            const nlohmann::json session = foundation::parseJson(response.body);
            const std::string url = session.is_object() ? session.value("uploadUrl", std::string()) : std::string();
            if (url.empty()) return self->fail(task, liveUnreadableAnswer("The upload session was not readable."));
            self->uploadPart(task, url, 0);
        });
    }
    auto call = graphCallForUpload(folderId, fileName, overwrite);
    if (!call) return fail(task, LiveError{call.error(), {{"code", "request_url_invalid"}}});
    net::HttpRequest request = apiRequest(call.value());
    request.headers["Content-Type"] = "application/octet-stream";
    if (task->source.empty()) {
        request.body = task->data;
        // Bytes in memory are counted into the digest here. For a file the request carries the
        // digest instead, to be fed as the file is sent.
        task->sent->update(0, task->data.data(), task->data.size());
    } else {
        request.bodyFile = task->source;
        request.sentDigest = task->sent;
    }
    net::HttpCallbacks progress;
    progress.uploadProgress = [task](std::uint64_t sent, std::int64_t) {
        tellProgress(task, [&](LiveOperationDelegate& delegate, LiveOperation& operation) {
            delegate.liveUploadOperationProgressed(progressOf(sent, static_cast<std::int64_t>(task->size)), operation);
        });
    };
    send(task, std::move(request), [self, task](const net::HttpResponse& response) {
        self->uploaded(task, foundation::parseJson(response.body));
    }, std::move(progress));
}

// Sends the piece that starts at offset and decides from the answer how to go on. offset must be
// below task->size, because the unsigned subtraction for the length would wrap otherwise. It uses
// exchange, since a lost answer, a 416 or a 5xx calls for recovery and not for failure.
void LiveConnectClient::uploadPart(const std::shared_ptr<Task>& task, std::string uploadUrl, std::uint64_t offset) {
    // A file of 25 MiB (26214400 bytes) goes in three pieces, from 0, 10485760 and 20971520. The
    // last is 5242880 bytes long, and its range reads 20971520-26214399/26214400, as the end is
    // inclusive.
    const std::uint64_t length = std::min(kSessionPartSize, task->size - offset);
    net::HttpRequest request;
    request.method = "PUT";
    request.url = uploadUrl;
    request.headers["Content-Range"] = "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
                                       "/" + std::to_string(task->size);
    if (task->source.empty()) {
        request.body = task->data.substr(offset, length);
        task->sent->update(offset, request.body.data(), request.body.size());
    } else {
        request.bodyFile = task->source;
        request.bodyFileOffset = offset;
        request.bodyFileLength = static_cast<std::int64_t>(length);
        request.sentDigest = task->sent;
    }
    request.label = "live upload part";
    net::HttpCallbacks progress;
    progress.uploadProgress = [task, offset](std::uint64_t sent, std::int64_t) {
        tellProgress(task, [&](LiveOperationDelegate& delegate, LiveOperation& operation) {
            // sent counts from the start of this piece, so the offset is added: 1 MiB into the
            // second piece is reported as 11 MiB.
            delegate.liveUploadOperationProgressed(progressOf(offset + sent, static_cast<std::int64_t>(task->size)),
                                                   operation);
        });
    };
    auto self = shared_from_this();
    exchange(task, std::move(request), [self, task, uploadUrl, offset](foundation::Result<net::HttpResponse> answer) {
        if (answer) {
            const net::HttpResponse& response = answer.value();
            // A refusal that no retry mends: the session is gone (404) or the name was taken meanwhile.
            if (response.status >= 400 && response.status < 500 && response.status != 416)
                return self->fail(task, liveErrorFromGraphAnswer(response.status, response.body));
            if (response.status >= 200 && response.status < 300 &&
                self->continueUploadFrom(task, uploadUrl, response)) {
                // The recovery count starts afresh only when the session asks for a byte beyond
                // this piece's start, which shows that it has stored something. Being asked for
                // the same offset again leaves the count as it was.
                if (firstExpectedByte(foundation::parseJson(response.body)).value_or(0) > offset)
                    task->recoveries = 0;
                return;
            }
        }
        // The piece may or may not have been stored (its answer was lost, refused as already received,
        // or a 202 came for the last piece): the session itself tells.
        self->recoverUpload(task, uploadUrl);
    }, std::move(progress));
}

// Reads a session answer, to a piece or to a status request, and takes the next step itself: it
// finishes on an item or sends the piece asked for. False means that nothing was started and the
// caller must act. A position at or past the end counts as unusable, which keeps uploadPart's
// precondition.
bool LiveConnectClient::continueUploadFrom(const std::shared_ptr<Task>& task, const std::string& uploadUrl,
                                           const net::HttpResponse& response) {
    const nlohmann::json answer = foundation::parseJson(response.body);
    if ((response.status == 200 || response.status == 201) && isDriveItem(answer)) {
        uploaded(task, answer);
        return true;
    }
    const auto next = firstExpectedByte(answer);
    if (!next || *next >= task->size) return false;
    // Goes on where the session says and not at the old offset plus length, so a piece stored in
    // part is continued from its first missing byte.
    uploadPart(task, uploadUrl, *next);
    return true;
}

// Checks the stored item before success is told. The size and the hash each count only where the
// service reports them. A mismatch fails the task in each case; what differs is whether the stored
// file is deleted first.
void LiveConnectClient::uploaded(const std::shared_ptr<Task>& task, const nlohmann::json& item) {
    const std::string stored = quickXorHashOf(item);
    const auto storedSize = sizeOf(item);
    // Checked against what the service says it holds: its size, and its hash where it gives one.
    const bool sameSize = !storedSize || *storedSize == task->size;
    // counted() has to equal the size before the hash is compared, as a digest over part of a file
    // says nothing about the whole.
    if (sameSize && (stored.empty() || (task->sent->counted() == task->size && task->sent->matches(stored))))
        return succeed(task, liveRecordFromDriveItem(item, task->driveId));
    // Where replacing was allowed, the item may have existed before this upload, so it is left in
    // place.
    if (task->mayReplace) return fail(task, damaged("The file arrived damaged on OneDrive: its stored content is not the one sent."));
    // The service keeps other bytes than those sent: that file must not stand under the name. It goes
    // only as written, by its eTag: a save from elsewhere over it since is another's, and stays.
    GraphCall call{"DELETE", graphItemPath(item.value("id", std::string())), nullptr, LiveAnswerShape::Item};
    // Becomes the delete's If-Match. Without an eTag the delete would be unconditional and could
    // remove a newer save, so none is sent then. item is an object at this point, since anything
    // else has neither a hash nor a size that could differ.
    call.ifMatch = item.value("eTag", std::string());
    if (call.ifMatch.empty())
        return fail(task, damaged("The file arrived damaged on OneDrive: its stored content is not the one sent, and it could not be removed."));
    net::HttpRequest remove = apiRequest(call);
    remove.label = "live delete damaged upload";
    auto self = shared_from_this();
    // The delete is a clean-up: the task fails whatever comes of it, and the answer only shapes
    // the message. send would put the delete's own error in place of the damage report.
    exchange(task, std::move(remove), [self, task](foundation::Result<net::HttpResponse> answer) {
        std::string message = "The file arrived damaged on OneDrive: its stored content is not the one sent";
        const int status = answer.ok() ? answer.value().status : 0;
        if (status == 412)
            message += ".\n\"" + task->fileName + "\" was kept: it was saved again from elsewhere after it arrived";
        // 404: gone already, removed from elsewhere.
        else if (!answer.ok() || (status >= 300 && status != 404)) message += ", and it could not be removed";
        self->fail(task, damaged(message + "."));
    });
}

// Asks the session for its position and goes on from there. Without progress in between, the first
// recovery asks at once, the second and third wait a second, and a fourth call fails the upload.
// uploadPart sets the count back to zero when the session moves on.
void LiveConnectClient::recoverUpload(const std::shared_ptr<Task>& task, std::string uploadUrl) {
    if (++task->recoveries > kMaxUploadRecoveries)
        return fail(task, liveUnreadableAnswer("The upload did not move on after " +
                                               std::to_string(kMaxUploadRecoveries) + " attempts to resume it."));
    auto self = shared_from_this();
    RunLoop::main().postDelayed(
        task->recoveries == 1 ? foundation::Seconds{0} : kSessionSettleWait,
        [self, task, uploadUrl] {
            net::HttpRequest status;
            status.url = uploadUrl;
            status.label = "live upload session status";
            self->exchange(task, std::move(status), [self, task, uploadUrl](foundation::Result<net::HttpResponse> answer) {
                if (!answer) return self->fail(task, liveErrorFromTransport(answer.error()));
                const net::HttpResponse& response = answer.value();
                // The session may be gone because the upload was completed and its last answer
                // lost, so the file itself is looked for before giving up.
                if (response.status == 404) return self->findFinishedUpload(task, response);
                if (response.status < 200 || response.status >= 300)
                    return self->fail(task, liveErrorFromGraphAnswer(response.status, response.body));
                // A good status without a usable position, as when the bytes are all stored but
                // the item is not ready, uses up one more attempt.
                if (!self->continueUploadFrom(task, uploadUrl, response)) self->recoverUpload(task, uploadUrl);
            });
        },
        "live upload session status");
}

// Looks for a file of the expected name in the folder. It counts as this upload if its size and,
// where given, its hash agree with what was sent. Otherwise the delegate hears the session's error
// and not the lookup's, as the session is what failed.
void LiveConnectClient::findFinishedUpload(const std::shared_ptr<Task>& task, const net::HttpResponse& gone) {
    // Built now, because gone belongs to the answer being handled and the later callback cannot
    // rely on it.
    const LiveError sessionGone = liveErrorFromGraphAnswer(gone.status, gone.body);
    auto call = graphCallForChildNamed(task->folderId, task->fileName);
    // If the digest has not counted the whole file, this task cannot have completed the session,
    // and a file under that name is not its work.
    if (task->sent->counted() != task->size || !call) return fail(task, sessionGone);
    net::HttpRequest request = apiRequest(call.value());
    request.label = "live find finished upload";
    auto self = shared_from_this();
    exchange(task, std::move(request), [self, task, sessionGone](foundation::Result<net::HttpResponse> answer) {
        if (!answer.ok() || answer.value().status != 200) return self->fail(task, sessionGone);
        const nlohmann::json item = foundation::parseJson(answer.value().body);
        const std::string stored = quickXorHashOf(item);
        // end() stands for no size, so a folder, an unreadable answer and a missing size all fail
        // the test below.
        const auto size = isDriveItem(item) && item.contains("file") ? item.find("size") : item.end();
        const bool sameBytes = size != item.end() && size->is_number_unsigned() &&
                               size->get<std::uint64_t>() == task->size && (stored.empty() || task->sent->matches(stored));
        if (!sameBytes) return self->fail(task, sessionGone);
        self->succeed(task, liveRecordFromDriveItem(item, task->driveId));
    });
}

}  // namespace platform::clouds::live
