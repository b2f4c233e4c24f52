/*
 * Gathers the bytes of an upload in a scratch file, then passes that file with its metadata, media
 * type and query to the store callback, whose response becomes the answer. The one-request forms
 * do all of this inside start(). The resumable form spreads it out: start() records a session, and
 * calls to resume() advance its received count until finish() hands the file over. Sessions still
 * open and the answers of finished ones sit in two maps keyed by upload id, and an id passes from
 * the first to the second only when the callback accepts the file.
 */
#include "cloud-emulator/DriveUploads.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "cloud-emulator/DriveWire.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

using nlohmann::json;

namespace {

// 262144 bytes. Every chunk but the one that ends the upload must be a multiple of this; see
// resume().
constexpr std::uint64_t kChunkGranularity = 256 * 1024;
// A resumable session lives one week (and is dropped after a week without a chunk, which the week
// from its start already covers).
constexpr std::chrono::hours kUploadSessionLifetime{24 * 7};

// A missing parameter and an empty one look the same to callers: both give an empty string.
std::string uploadQueryValue(const EmulatorRequest& request, const std::string& key) {
    auto it = request.query.find(key);
    return it == request.query.end() ? std::string() : it->second;
}

std::string headerValue(const EmulatorRequest& request, const std::string& key) {
    auto it = request.headers.find(key);
    return it == request.headers.end() ? std::string() : it->second;
}

// Digits only, so signs, spaces and empty text give nullopt. The limit of 19 digits keeps stoull
// from throwing: the largest such number, 9999999999999999999, still fits in 64 bits, while 20
// digits might not.
std::optional<std::uint64_t> parseNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return std::nullopt;
    return std::stoull(text);
}

// Cuts the value at the next parameter and strips one pair of quotes: `multipart/related;
// boundary="abc"; x=1` gives `abc`. An empty result means there is no usable boundary, which
// multipart() refuses.
std::string boundaryOf(const std::string& contentType) {
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return {};
    std::string boundary = contentType.substr(at + 9);
    if (const auto end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

struct Part {
    std::string contentType;
    std::string body;
};

// The parts of a multipart/related body; none when it is not well formed.
std::optional<std::vector<Part>> splitMultipart(const std::string& body, const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    std::vector<Part> parts;
    // Text before the first delimiter is skipped.
    std::size_t pos = body.find(delimiter);
    if (pos == std::string::npos) return std::nullopt;
    while (true) {
        // At the top of each round pos stands on a delimiter. What follows it decides: `--` closes
        // the body, a line break opens another part, and anything else is malformed.
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) return parts;
        if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
        pos += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return std::nullopt;
        Part part;
        const std::string headers = body.substr(pos, headersEnd - pos);
        for (std::size_t line = 0; line < headers.size();) {
            std::size_t end = headers.find("\r\n", line);
            if (end == std::string::npos) end = headers.size();
            const std::string text = headers.substr(line, end - line);
            if (const auto colon = text.find(':'); colon != std::string::npos) {
                std::string name = text.substr(0, colon);
                // Header names are case-insensitive, so the name is lowered before it is compared;
                // the value keeps its case.
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (name == "content-type") part.contentType = text.substr(text.find_first_not_of(' ', colon + 1));
            }
            // After the last header this lands beyond the end of the text, which the loop
            // condition takes as the end.
            line = end + 2;
        }
        const std::size_t contentStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the content, so it is
        // searched for as one with it and left out of the body. A part without a following
        // delimiter means a truncated body.
        const std::size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos) return std::nullopt;
        part.body = body.substr(contentStart, next - contentStart);
        parts.push_back(std::move(part));
        // Skips only the line break, so that pos is on the delimiter again for the next round.
        pos = next + 2;
    }
}

EmulatorResponse resumeIncomplete(std::uint64_t received) {
    EmulatorResponse response;
    response.status = 308;
    // Range names the last byte held, not the count: 262144 bytes received give `bytes=0-262143`.
    // With nothing received there is no last byte to name, so the header is left out and the
    // client starts from 0.
    if (received > 0) response.headers["Range"] = "bytes=0-" + std::to_string(received - 1);
    return response;
}

}  // namespace

struct DriveUploads::Session {
    std::string fileId;  // empty for a new file
    json metadata;
    std::string mediaType;
    // Kept from the opening request, since the store callback runs only at the end of a later PUT.
    Query query;
    // The total announced when the session was opened, if any; resume() holds a later total
    // against it.
    std::optional<std::uint64_t> declaredLength;
    // Bytes held so far, which is also the offset where the next chunk must start.
    std::uint64_t received = 0;
    std::filesystem::path scratch;
    platform::foundation::WallTime opened;
};

DriveUploads::DriveUploads(DriveStore& store, Store storeUpload) : m_store(store), m_storeUpload(std::move(storeUpload)) {}

// Defined here because the header only declares Session, and destroying the session map needs the
// complete type.
DriveUploads::~DriveUploads() = default;

EmulatorResponse DriveUploads::start(const EmulatorRequest& request, const std::string& fileId) {
    const std::string type = uploadQueryValue(request, "uploadType");
    if (type == "media") return media(request, fileId);
    if (type == "multipart") return multipart(request, fileId);
    if (type == "resumable") return openSession(request, fileId);
    return driveError(400, "badRequest", "Invalid uploadType: '" + type + "'.", "global", "uploadType", "parameter");
}

EmulatorResponse DriveUploads::media(const EmulatorRequest& request, const std::string& fileId) {
    const auto scratch = m_store.scratchPath(m_store.newId());
    if (auto written = driveWriteBody(request, scratch, false); !written)
        return driveError(500, "backendError", written.error().message);
    std::string mediaType = headerValue(request, "Content-Type");
    if (mediaType.empty()) mediaType = "application/octet-stream";
    // This form has no place for metadata, so an empty object goes along.
    EmulatorResponse response = m_storeUpload(fileId, json::object(), scratch, mediaType, request.query);
    std::error_code ec;
    // The callback may have moved the file away already. The error_code overload keeps a missing
    // file from throwing, and the answer does not depend on it.
    std::filesystem::remove(scratch, ec);
    return response;
}

EmulatorResponse DriveUploads::multipart(const EmulatorRequest& request, const std::string& fileId) {
    const std::string contentType = headerValue(request, "Content-Type");
    const std::string boundary = boundaryOf(contentType);
    if (contentType.rfind("multipart/related", 0) != 0 || boundary.empty())
        return driveError(400, "badContent", "Bad content type. Please use multipart.");
    const auto body = driveRequestBody(request);
    if (!body) return driveError(500, "backendError", "The request body could not be read.");
    const auto parts = splitMultipart(*body, boundary);
    // Exactly two parts are accepted, and their order counts: metadata first, media second.
    if (!parts || parts->size() != 2)
        return driveError(400, "badRequest", "Malformed multipart body: expected the metadata part and the media part.");
    const json metadata = platform::foundation::parseJson((*parts)[0].body);
    if (metadata.is_discarded() || !metadata.is_object()) return driveError(400, "parseError", "Parse Error");

    const auto scratch = m_store.scratchPath(m_store.newId());
    {
        // The inner scope closes the stream before the callback gets the file.
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write((*parts)[1].body.data(), static_cast<std::streamsize>((*parts)[1].body.size()));
        if (!out.flush()) return driveError(500, "backendError", "Cannot store the uploaded bytes.");
    }
    std::string mediaType = (*parts)[1].contentType;
    if (mediaType.empty()) mediaType = "application/octet-stream";
    EmulatorResponse response = m_storeUpload(fileId, metadata, scratch, mediaType, request.query);
    std::error_code ec;
    std::filesystem::remove(scratch, ec);
    return response;
}

// No timer runs: openSession() and resume() call this first, so an old session goes when the next
// such request arrives. One opened exactly 168 hours ago is already dropped, as only a smaller age
// is kept.
void DriveUploads::dropExpiredSessions() {
    const auto now = m_store.now();
    std::error_code ec;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->second.opened < kUploadSessionLifetime) {
            ++it;
            continue;
        }
        std::filesystem::remove(it->second.scratch, ec);
        it = m_sessions.erase(it);
    }
}

EmulatorResponse DriveUploads::openSession(const EmulatorRequest& request, const std::string& fileId) {
    dropExpiredSessions();
    json metadata;
    if (auto refused = driveJsonBody(request, metadata)) return *refused;
    Session session;
    session.fileId = fileId;
    session.metadata = std::move(metadata);
    session.mediaType = headerValue(request, "X-Upload-Content-Type");
    if (session.mediaType.empty()) session.mediaType = "application/octet-stream";
    session.query = request.query;
    // The rest of the query is for the store callback; the upload form has done its work by now.
    session.query.erase("uploadType");
    if (const std::string length = headerValue(request, "X-Upload-Content-Length"); !length.empty()) {
        session.declaredLength = parseNumber(length);
        if (!session.declaredLength) return driveError(400, "badRequest", "Invalid X-Upload-Content-Length.");
    }
    const std::string uploadId = "ADPycd" + m_store.newId();
    // One id serves as session key, scratch file name and the upload_id in the session URL.
    session.scratch = m_store.scratchPath(uploadId);
    session.opened = m_store.now();
    std::ofstream(session.scratch, std::ios::binary | std::ios::trunc);
    m_sessions[uploadId] = std::move(session);

    EmulatorResponse response;
    response.status = 200;
    response.headers["Location"] = request.baseUrl + "/upload/drive/v3/files" +
                                   (fileId.empty() ? "" : "/" + platform::net::percentEncode(fileId)) + "?" +
                                   platform::net::buildQuery({{"uploadType", "resumable"}, {"upload_id", uploadId}});
    response.headers["X-GUploader-UploadID"] = uploadId;
    return response;
}

EmulatorResponse DriveUploads::resume(const EmulatorRequest& request) {
    dropExpiredSessions();
    const std::string uploadId = uploadQueryValue(request, "upload_id");
    auto it = m_sessions.find(uploadId);
    if (it == m_sessions.end()) {
        // A finished session answers every later PUT with its file, as the service does: this is how a
        // client whose last answer was lost learns that the upload is complete.
        if (auto done = m_finished.find(uploadId); done != m_finished.end()) return done->second;
        return driveError(404, "notFound", "No upload session with this id; it failed or expired.");
    }
    Session& session = it->second;
    const std::uint64_t length = driveBodySize(request);
    const std::string range = headerValue(request, "Content-Range");

    std::uint64_t first = 0;
    std::optional<std::uint64_t> total;
    if (range.empty()) {
        // The whole content in one request, from the start.
        total = length;
        // Starts over: whatever earlier chunks left is discarded, in the count and in the file
        // alike.
        session.received = 0;
        std::ofstream(session.scratch, std::ios::binary | std::ios::trunc);
    } else {
        if (range.rfind("bytes ", 0) != 0) return driveError(400, "badRequest", "Invalid Content-Range: " + range);
        const std::string spec = range.substr(6);
        const auto slash = spec.find('/');
        if (slash == std::string::npos) return driveError(400, "badRequest", "Invalid Content-Range: " + range);
        const std::string span = spec.substr(0, slash);
        const std::string totalText = spec.substr(slash + 1);
        if (totalText != "*") {
            total = parseNumber(totalText);
            if (!total) return driveError(400, "badRequest", "Invalid Content-Range: " + range);
        }
        if (span == "*") {
            if (total && session.received == *total) return finish(uploadId);
            return resumeIncomplete(session.received);
        }
        const auto dash = span.find('-');
        const auto from = dash == std::string::npos ? std::nullopt : parseNumber(span.substr(0, dash));
        const auto to = dash == std::string::npos ? std::nullopt : parseNumber(span.substr(dash + 1));
        // The span is inclusive and must match the body: `bytes 0-262143/600000` needs a body of
        // 262144 bytes. Its last byte must also lie below the total when that is known.
        if (!from || !to || *to < *from || *to - *from + 1 != length || (total && *to >= *total))
            return driveError(400, "badRequest", "Invalid Content-Range: " + range);
        // A chunk that does not continue where the last one ended is not stored; the 308 says where to go on.
        if (*from != session.received) return resumeIncomplete(session.received);
        first = *from;
        // For a total of 600000 the chunks may be 0-262143, 262144-524287 and 524288-599999; the
        // third has 75712 bytes and passes because it ends the upload. With `*` as total no chunk
        // counts as last, so each must be a multiple of the granularity.
        const bool last = total && *to + 1 == *total;
        if (!last && length % kChunkGranularity != 0)
            return driveError(400, "badRequest", "Invalid request. The chunk size must be a multiple of 262144 bytes.");
    }
    if (session.declaredLength && total && *total != *session.declaredLength)
        return driveError(400, "badRequest", "The upload length does not match X-Upload-Content-Length.");
    if (auto written = driveWriteBody(request, session.scratch, true); !written)
        return driveError(500, "backendError", written.error().message);
    // Advanced only after the write succeeded. For a whole-content request first is 0, so this
    // equals the total and the upload finishes below.
    session.received = first + length;
    if (total && session.received == *total) return finish(uploadId);
    return resumeIncomplete(session.received);
}

// The id must be that of an open session, or at() throws. The session leaves the map before its
// file is stored, so a refused upload cannot be resumed and later PUTs get 404. References into
// the map are dead after this call, which is why resume() returns its result directly.
EmulatorResponse DriveUploads::finish(const std::string& uploadId) {
    Session session = std::move(m_sessions.at(uploadId));
    m_sessions.erase(uploadId);
    EmulatorResponse response =
        m_storeUpload(session.fileId, session.metadata, session.scratch, session.mediaType, session.query);
    std::error_code ec;
    std::filesystem::remove(session.scratch, ec);
    // Only a success is remembered, for resume() to repeat to a client that asks again.
    if (response.status >= 200 && response.status < 300) m_finished[uploadId] = response;
    return response;
}

}  // namespace cloud_emulator
