/*
 * Sends a query's content to Drive, either in one multipart request or through a resumable
 * session. The session path runs as a loop of callbacks: openUploadSession() stores the session
 * URL, sendChunk() puts one range, and the answer decides whether another range follows, the
 * upload ends in finishWithFile(), or it fails. When a chunk gets no answer, askUploadStatus()
 * finds out where to go on and leads back into sendChunk(). The callbacks hold the run through
 * shared_from_this(), so it lives until the last answer, and m_sent is given the content as it
 * goes out.
 */
#include <algorithm>
#include <system_error>

#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/clouds/gdrive/GDriveQueryRun.h"
#include "platform/net/MultipartRelatedBody.h"
#include "platform/net/Url.h"

namespace platform::clouds::gdrive {

using foundation::Error;
using foundation::Result;
using nlohmann::json;

namespace {

constexpr int kResumeIncomplete = 308;
// Status queries after a chunk was lost on the way, before the upload is given up.
constexpr int kMaxStatusQueries = 3;

// The offset after the bytes a 308 says arrived ("Range: bytes=0-N"); 0 when nothing did.
std::uint64_t nextOffset(const net::HttpResponse& response) {
    auto range = response.headers.find("Range");
    if (range == response.headers.end()) return 0;
    const auto dash = range->second.rfind('-');
    if (dash == std::string::npos) return 0;
    try {
        // Range ends are inclusive, hence the +1: "bytes=0-262143" means 262144 bytes arrived and
        // gives offset 262144. Text that is no number makes stoull throw, and the upload then
        // starts again from 0.
        return std::stoull(range->second.substr(dash + 1)) + 1;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// In-memory data counts only when no file is named. A file's size is read from disk at each call,
// and an error gives 0 rather than an exception.
std::uint64_t GDriveQueryRun::uploadLength() const {
    const auto& upload = *m_query.uploadParameters();
    if (upload.fileURL.empty()) return upload.data.size();
    std::error_code ec;
    const auto size = std::filesystem::file_size(upload.fileURL, ec);
    return ec ? 0 : size;
}

bool GDriveQueryRun::updatesContent() const { return m_query.kind() == GDriveQueryKind::FilesUpdateContent; }

std::string GDriveQueryRun::uploadTarget(const std::string& uploadType) const {
    // files.create uploads to the collection, files.update to the file itself.
    std::string url = m_endpoints.uploadUrl();
    if (updatesContent()) url += "/" + net::percentEncode(m_query.fileId());
    return url + "?" + net::buildQuery({{"uploadType", uploadType}, {"fields", kGDriveFileFields}});
}

void GDriveQueryRun::uploadMultipart() {
    const auto& upload = *m_query.uploadParameters();
    const net::MultipartRelatedBody multipart;
    // A type already in the metadata wins; the upload's own type only fills the gap.
    json metadata = m_query.object().metadataJson();
    if (!metadata.contains("mimeType") && !upload.MIMEType.empty()) metadata["mimeType"] = upload.MIMEType;
    net::HttpRequest request;
    request.method = updatesContent() ? "PATCH" : "POST";
    request.url = uploadTarget("multipart");
    request.headers["Content-Type"] = multipart.contentType();
    request.body = multipart.build(metadata.dump(), upload.MIMEType, upload.data);
    // Only the content goes into m_sent, not the metadata or the multipart framing, so it
    // describes the file's bytes rather than the request body.
    m_sent->update(0, upload.data.data(), upload.data.size());
    request.label = "gdrive upload multipart";
    GDriveFetcher::SendProgressHandler sending;
    if (upload.progress) {
        // The body is the metadata and the content together: the content counts in proportion.
        sending = [progress = upload.progress, length = std::uint64_t{upload.data.size()}](std::uint64_t sent, std::int64_t total) {
            // A total of zero or less becomes 1, which keeps the division below valid. With 1000
            // bytes of content in a 1200-byte body, 600 sent reports 600 * 1000 / 1200 = 500, and
            // reaching the total reports exactly 1000.
            const auto whole = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 1));
            progress(sent >= whole ? length : sent * length / whole, length);
        };
    }
    // The whole content travels in this one request, so its last bytes are already on their way
    // here.
    if (upload.lastBytesGoing) upload.lastBytesGoing();
    send(std::move(request), [self = shared_from_this()](const net::HttpResponse& response) { self->finishWithFile(response); },
         0, std::move(sending));
}

// The metadata goes out once, with this request; the chunks that follow carry content only and are
// addressed to the URL the session answers with.
void GDriveQueryRun::openUploadSession() {
    const auto& upload = *m_query.uploadParameters();
    if (!upload.fileURL.empty()) {
        std::error_code ec;
        // The error_code form does not throw, so a missing file or a directory fails the run
        // before a request is made.
        if (!std::filesystem::is_regular_file(upload.fileURL, ec))
            return fail(Error{kGDriveErrorDomain, kGDriveLocalFile, "The file " + upload.fileURL.filename().string() + " cannot be read."});
    }
    json metadata = m_query.object().metadataJson();
    if (!metadata.contains("mimeType") && !upload.MIMEType.empty()) metadata["mimeType"] = upload.MIMEType;
    net::HttpRequest request =
        jsonRequest(updatesContent() ? "PATCH" : "POST", uploadTarget("resumable"), metadata);
    if (!upload.MIMEType.empty()) request.headers["X-Upload-Content-Type"] = upload.MIMEType;
    request.headers["X-Upload-Content-Length"] = std::to_string(uploadLength());
    request.label = "gdrive upload session";
    send(std::move(request), [self = shared_from_this()](const net::HttpResponse& response) {
        auto location = response.headers.find("Location");
        if (location == response.headers.end() || location->second.empty()) return self->fail(Error{kGDriveErrorDomain, kGDriveMalformedAnswer, "Google Drive opened no upload session."});
        // Must be stored before sendChunk(), which takes its URL from here.
        self->m_sessionUrl = location->second;
        self->sendChunk(0);
    });
}

void GDriveQueryRun::sendChunk(std::uint64_t offset) {
    const auto& upload = *m_query.uploadParameters();
    const std::uint64_t total = uploadLength();
    // Capping the offset at the total keeps the unsigned subtraction from wrapping round. With 32
    // MiB chunks an 80 MiB file goes out as 32, 32 and 16 MiB, and an offset at or past the end
    // gives length 0.
    const std::uint64_t length = std::min<std::uint64_t>(m_chunkSize, total - std::min(offset, total));
    net::HttpRequest request;
    request.method = "PUT";
    request.url = m_sessionUrl;
    request.label = "gdrive upload chunk";
    if (length == 0) {
        request.headers["Content-Range"] = "bytes */" + std::to_string(total);
    } else {
        // Both ends are inclusive: the last 16 MiB of an 80 MiB file are "bytes
        // 67108864-83886079/83886080".
        request.headers["Content-Range"] =
            "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "/" + std::to_string(total);
        if (upload.fileURL.empty()) {
            request.body = upload.data.substr(offset, length);
            // The offset goes with the bytes because a resumed upload may send a range a second
            // time.
            m_sent->update(offset, request.body.data(), request.body.size());
        } else {
            request.bodyFile = upload.fileURL;
            request.bodyFileOffset = offset;
            request.bodyFileLength = static_cast<std::int64_t>(length);
            request.sentDigest = m_sent;
        }
    }
    // The session makes the file once its last range has arrived.
    if (upload.lastBytesGoing && length > 0 && offset + length == total) upload.lastBytesGoing();
    // Uses a fetcher directly instead of send(), since a lost connection must lead to a status
    // query here rather than end the run.
    auto fetcher = m_fetchers->fetcherWithRequest(std::move(request));
    fetcher->setWaitingHandler(m_query.waiting());
    if (upload.progress && length > 0) {
        fetcher->setSendProgressHandler([progress = upload.progress, offset, total](std::uint64_t sent, std::int64_t) {
            // Progress counts from the start of the content, not of the chunk, and may step back
            // when the session resumes at an earlier byte.
            progress(std::min(total, offset + sent), total);
        });
    }
    fetcher->beginFetch([self = shared_from_this()](Result<net::HttpResponse> answer) {
        if (!answer.ok()) {
            // The chunk may or may not have arrived: ask the session where to go on.
            if (self->m_statusQueries++ < kMaxStatusQueries) return self->askUploadStatus();
            // The count runs on across chunks: the first three losses each ask the session, and
            // the fourth ends the upload with its transport error.
            return self->fail(answer.error());
        }
        const auto& response = answer.value();
        // The session may have kept fewer bytes than were sent, so the next offset comes from its
        // answer and not from offset + length.
        if (response.status == kResumeIncomplete) return self->sendChunk(nextOffset(response));
        if (response.status >= 200 && response.status < 300) return self->finishWithFile(response);
        self->fail(errorFromResponse(response));
    });
}

// An empty PUT with "*" in place of a range asks what has arrived without sending content.
void GDriveQueryRun::askUploadStatus() {
    net::HttpRequest request;
    request.method = "PUT";
    request.url = m_sessionUrl;
    request.headers["Content-Range"] = "bytes */" + std::to_string(uploadLength());
    request.label = "gdrive upload status";
    send(
        std::move(request),
        [self = shared_from_this()](const net::HttpResponse& response) {
            if (response.status == kResumeIncomplete) return self->sendChunk(nextOffset(response));
            // A success other than 308 means the file was already complete and only the answer to
            // its last chunk was lost.
            self->finishWithFile(response);
        },
        kResumeIncomplete);
}

}  // namespace platform::clouds::gdrive
