/*
 * Runs the client's downloads and uploads. Each one registers a request with begin, hands the work
 * to the transport or to a DBUploadTask, and files the returned call under the request's id so
 * that it can be cancelled. Callbacks carry that id and end the request through finish or fail,
 * which drop it and answer its delegate. The shorter overloads fill in defaults and pass on to the
 * one that does the work.
 */
#include <sys/stat.h>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBUploadTask.h"
#include "platform/clouds/dropbox/DropboxWire.h"
#include "platform/net/Abandonable.h"

namespace platform::clouds::dropbox {

using nlohmann::json;
using foundation::Result;
using net::HttpResponse;

// With an empty revision the file is asked for by its path, so the version found there at that
// moment is the one loaded.
void DBRestClient::loadFile(const std::string& path, const std::string& destPath) { loadFile(path, {}, destPath); }

// Passes the revision on in a record that knows nothing else of the file. The size is -1 because 0
// would be a real size and would be checked against the download.
void DBRestClient::loadFile(const std::string& path, const std::string& rev, const std::string& destPath) {
    DBMetadata unknown;
    unknown.setRev(rev);
    unknown.setTotalBytes(-1);
    loadFile(path, destPath, unknown);
}

void DBRestClient::loadFile(const std::string& path, const std::string& destPath, const DBMetadata& listed) {
    const std::uint64_t id = begin({Kind::Load, path, destPath});
    const std::string& rev = listed.rev();
    // A revision takes the place of the path: for revision "a1b2" the service is asked for
    // "rev:a1b2", and `path` then serves only the request's record and its errors.
    net::HttpRequest request =
        contentRequest("files/download", {{"path", rev.empty() ? wire::normalizePath(path) : "rev:" + rev}});
    request.readOnly = true;
    // The transport writes beside the target and renames only a complete body onto it, and only when
    // it is the file the service describes and the listing showed: of that size and content hash.
    request.responseFile = destPath;
    // The request and acceptBody share this one digest, so the check sees the hash of the received
    // bytes without reading the file again.
    request.receivedDigest = net::ContentDigest::make(net::ContentDigest::Kind::DropboxContentHash);
    std::optional<std::uint64_t> listedSize;
    // The listed size binds only together with a revision, since the path alone may by now name a
    // newer version of another size. A listed size of 0 is checked too; -1 leaves listedSize
    // empty.
    if (listed.totalBytes() >= 0 && !listed.isDirectory() && !listed.rev().empty())
        listedSize = static_cast<std::uint64_t>(listed.totalBytes());
    request.acceptBody = [digest = request.receivedDigest, listedSize,
                          listedHash = listed.contentHash()](const HttpResponse& response) {
        return wire::checkDownload(response, *digest, listedSize, listedHash);
    };

    net::HttpCallbacks callbacks;
    // Holds the client weakly, so a transfer does not keep it alive. 50 of 200 bytes gives 0.25; a
    // total of zero or less gives 0.0, as there is nothing to divide by.
    callbacks.downloadProgress = [weak = weak_from_this(), id, destPath](std::uint64_t received, std::int64_t total) {
        const auto self = weak.lock();
        if (!self) return;
        const double fraction = total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0;
        self->notify(id, [&](DBRestClientDelegate& d) { d.restClientLoadProgressForFile(*self, fraction, destPath); });
    };
    callbacks.waiting = tellingWaits(id);
    // The lookups with m_requests.at(id) rely on guarded, which runs this only while the request
    // is active. The path has to be read before fail drops the request.
    callbacks.completion = guarded(id, [this, id, destPath](Result<HttpResponse> result) {
        if (result.ok() && result.value().status != 200) {
            DBError error = wire::errorFromResponse(result.value(), m_requests.at(id).path);
            error.userInfo["destinationPath"] = destPath;
            fail(id, error);
            return;
        }
        if (!result.ok()) {
            DBError error = wire::errorFromTransport(result.error(), m_requests.at(id).path);
            error.userInfo["destinationPath"] = destPath;
            fail(id, error);
            return;
        }
        // Where the file stands: destPath, or the free name beside it where a file came under that name.
        const std::string storedAt = result.value().storedAt.empty() ? destPath : result.value().storedAt.string();
        // The local storedAt can be captured by reference because finish gives the answer before
        // it returns; finishSoon, which posts its answer, needs copies.
        finish(id, [this, &storedAt](DBRestClientDelegate& d) { d.restClientLoadedFile(*this, storedAt); });
    });
    setCall(id, m_transport->send(std::move(request), std::move(callbacks)));
}

void DBRestClient::uploadFile(const std::string& filename, const std::string& toPath,
                              const std::optional<std::string>& parentRev, const std::string& fromPath) {
    uploadFile(filename, toPath, parentRev, fromPath, OnClash::StoreUnderNewName);
}

void DBRestClient::uploadFile(const std::string& filename, const std::string& toPath,
                              const std::optional<std::string>& parentRev, const std::string& fromPath, OnClash onClash) {
    // The request keeps the folder, the joined destination and the device path, as
    // cancelFileUpload may be given any of the three.
    const std::string destination = wire::normalizePath(toPath + "/" + filename);
    const std::uint64_t id = begin({Kind::Upload, toPath, destination, fromPath});
    // One look gives both what the file is and its size.
    struct stat info {};
    // The request is begun before this check so that a failure has a delegate to go to. Folders
    // and devices are turned away; a symbolic link to a regular file passes, because stat follows
    // it.
    if (::stat(fromPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        DBError error;
        error.domain = kDBErrorDomain;
        error.code = 0;
        error.message = "The file to upload cannot be read: " + fromPath;
        error.userInfo["path"] = destination;
        error.userInfo["sourcePath"] = fromPath;
        finishSoon(id, [this, error](DBRestClientDelegate& d) { d.restClientUploadFileFailedWithError(*this, error); });
        return;
    }

    DBUploadTask::Plan plan;
    plan.destination = destination;
    // A missing and an empty parent revision both give "add". Revision "r5" gives an object tagged
    // "update", and DBUploadTask::stored takes an object here to mean that an existing file is
    // being replaced.
    plan.mode = parentRev && !parentRev->empty() ? json{{".tag", "update"}, {"update", *parentRev}} : json("add");
    plan.autorename = onClash == OnClash::StoreUnderNewName;
    plan.source = fromPath;
    plan.size = static_cast<std::uint64_t>(info.st_size);
    plan.maxBody = m_maxSingleUpload;
    plan.waiting = tellingWaits(id);
    std::weak_ptr<DBRestClient> weak = weak_from_this();
    auto progress = [weak, id, destination, fromPath](double fraction) {
        if (const auto self = weak.lock())
            self->notify(id, [&](DBRestClientDelegate& d) {
                d.restClientUploadProgressForFileFrom(*self, fraction, destination, fromPath);
            });
    };
    // The outcome comes by value, so the device path can be added to the error in place before it
    // is passed on.
    DBUploadTask::Done done = [weak, id, destination, fromPath](std::variant<DBMetadata, DBError> outcome) {
        const auto self = weak.lock();
        if (!self) return;
        if (auto* error = std::get_if<DBError>(&outcome)) {
            error->userInfo["sourcePath"] = fromPath;
            self->fail(id, *error);
            return;
        }
        const DBMetadata& metadata = std::get<DBMetadata>(outcome);
        self->finish(id, [&](DBRestClientDelegate& d) {
            d.restClientUploadedFileFromMetadata(*self, destination, fromPath, metadata);
        });
    };
    // What guarded does for a download is done here directly, since the task's outcome is not an
    // HTTP result: if `done` is dropped unrun, the request is forgotten and its delegate let go.
    setCall(id, DBUploadTask::start(m_transport, m_session->endpoints(), std::move(plan),
                                    std::move(progress), net::abandonable<void(std::variant<DBMetadata, DBError>)>(std::move(done), forgetting(id))));
}

}  // namespace platform::clouds::dropbox
