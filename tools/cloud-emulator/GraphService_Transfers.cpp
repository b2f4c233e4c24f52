/*
 * Moves file bytes in and out of the emulated drives: downloads through minted URLs, simple
 * uploads, and uploads in parts through a session. Both upload paths gather the body in a
 * temporary file of the drive and end in `commitFile`, which settles name conflicts, stores the
 * file and answers with the item's JSON. A session lives in `m_sessions` from
 * `createUploadSession` until its last part, a DELETE or its expiry; `uploadPart` then notes the
 * stored item's id in `m_finishedSessions`. The code works on whichever drive `m_drive` points at,
 * so that pointer must be set before a call to `drive()`; `uploadPart` sets it itself, because an
 * upload URL names only a session.
 */
#include <chrono>
#include <fstream>

#include "cloud-emulator/GraphService.h"
#include "cloud-emulator/GraphNames.h"
#include "cloud-emulator/GraphWire.h"
#include "platform/foundation/Json.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;

namespace {

// Counted in decimal megabytes, 250,000,000 bytes, while the two part limits below are binary: 320
// KiB is 327,680 bytes, and 60 MiB is 192 times that.
constexpr std::uint64_t kSimpleUploadLimit = 250ull * 1000 * 1000;
constexpr std::uint64_t kSessionPartMultiple = 320 * 1024;
constexpr std::uint64_t kSessionPartLimit = 60ull * 1024 * 1024;
// The wire reference gives a session no length of life, only that each accepted part pushes its
// expiry out: the emulator gives it a week from its last part, as long as the other services' last.
constexpr std::chrono::hours kSessionLifetime{24 * 7};

// The body is either in memory or in a file, and a non-empty `bodyFile` wins. If the file cannot
// be measured, `file_size` gives the largest 64-bit value instead of throwing, so the size checks
// in `uploadContent` and `uploadPart` refuse the request.
std::uint64_t bodySize(const EmulatorRequest& request) {
    std::error_code ec;
    return request.bodyFile.empty() ? request.body.size() : fs::file_size(request.bodyFile, ec);
}

// Writes (or appends) the request's body to `target`; the caller's body file is only read.
bool writeBody(const EmulatorRequest& request, const fs::path& target, bool append) {
    // Appending is for session parts, which pile up in one file; truncating is for a simple
    // upload, whose body is complete in itself.
    std::ofstream out(target, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (request.bodyFile.empty()) {
        out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
    } else {
        std::ifstream in(request.bodyFile, std::ios::binary);
        if (!in) return false;
        out << in.rdbuf();
    }
    return static_cast<bool>(out);
}

// The query wins over `fallback`, which is "replace" for a simple upload and the value from the
// JSON body for a session. The text is passed on unchecked; `commitFile` decides what an unknown
// value means.
std::string conflictBehaviorOf(const EmulatorRequest& request, const std::string& fallback) {
    auto it = request.query.find("@microsoft.graph.conflictBehavior");
    return it == request.query.end() ? fallback : it->second;
}

// Byte positions as the header gives them: `last` is inclusive, so a part holds `last - first + 1`
// bytes.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};

// Accepts "bytes first-last/total" with all three numbers present, so a total of "*" is refused.
// "bytes 0-327679/700000" passes; "bytes 0-700000/700000" does not, since the last valid position
// is 699999. A total of 0 can never pass, so an empty file cannot be described by this header.
std::optional<ContentRange> parseContentRange(const std::string& text) {
    ContentRange range;
    unsigned long long first = 0, last = 0, total = 0;
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) != 3 || last < first || last >= total)
        return std::nullopt;
    range.first = first;
    range.last = last;
    range.total = total;
    return range;
}

std::int64_t millisecondsOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The client resumes from `nextExpectedRanges`: with 327,680 bytes received it reads "327680-", an
// open range starting at the first missing byte. A GET on the session and an accepted part that is
// not the last both answer with this.
EmulatorResponse sessionState(int status, std::uint64_t received, std::chrono::system_clock::time_point expires) {
    return EmulatorResponse::json(status, nlohmann::json{{"expirationDateTime", graphTimestamp(millisecondsOf(expires))},
                                                         {"nextExpectedRanges", {std::to_string(received) + "-"}}}
                                              .dump());
}

}  // namespace

// Each call mints a fresh token that maps to the item's id, not to its bytes, so the content is
// looked up when the URL is followed.
EmulatorResponse GraphService::redirectToContent(const EmulatorRequest& request, const GraphItem& item) {
    if (item.isFolder) return graphError(400, "notSupported", "A folder has no content to download.");
    const std::string token = graphRandomToken(16);
    m_downloadTokens[token] = item.id;
    EmulatorResponse response;
    response.status = 302;
    response.headers["Location"] = request.baseUrl + "/download/" + token;
    return response;
}

EmulatorResponse GraphService::download(const EmulatorRequest& request, const std::string& itemId) {
    const GraphItem* item = drive().find(itemId);
    if (!item) return graphError(404, "itemNotFound", "Item does not exist");
    // A folder has no bytes to serve, so its answer is a plain text list of its children's names,
    // one per line.
    if (item->isFolder) {
        EmulatorResponse listing;
        listing.headers["Content-Type"] = "text/plain; charset=utf-8";
        for (const GraphItem* child : drive().children(item->id)) listing.body += child->name + "\n";
        return listing;
    }
    EmulatorResponse response;
    response.headers["Content-Type"] = "application/octet-stream";
    response.headers["Accept-Ranges"] = "bytes";
    response.bodyFile = drive().contentPath(*item);
    auto range = request.headers.find("Range");
    unsigned long long first = 0, last = 0;
    // An empty file skips range handling, because `size - 1` below would wrap around for a size of
    // 0.
    if (range != request.headers.end() && item->size > 0) {
        const int fields = std::sscanf(range->second.c_str(), "bytes=%llu-%llu", &first, &last);
        // An open or overlong end is cut to the last byte. For a file of 1000 bytes, "bytes=500-"
        // and "bytes=500-4999" both become 500-999, which is 500 bytes.
        if (fields < 2 || last >= item->size) last = item->size - 1;
        if (fields >= 1 && first <= last) {
            response.status = 206;
            response.bodyFileOffset = first;
            response.bodyFileLength = static_cast<std::int64_t>(last - first + 1);
            response.headers["Content-Range"] =
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(item->size);
        } else if (fields >= 1) {
            EmulatorResponse refused = graphError(416, "invalidRange", "The requested range is not satisfiable.");
            refused.headers["Content-Range"] = "bytes */" + std::to_string(item->size);
            return refused;
        }
    }
    return response;
}

EmulatorResponse GraphService::uploadContent(const EmulatorRequest& request, const GraphItem& parent,
                                             const std::string& name) {
    if (bodySize(request) > kSimpleUploadLimit)
        return graphError(413, "invalidRequest", "The file is too large for a simple upload; use an upload session.");
    const fs::path scratch = drive().scratchPath(graphRandomToken(8));
    if (!writeBody(request, scratch, false)) return graphError(500, "generalException", "The upload could not be stored.");
    // The scratch file is only a staging place: `commitFile` reads the body from it, and it is
    // removed whether or not the commit succeeds.
    EmulatorResponse response = commitFile(request, parent.id, name, conflictBehaviorOf(request, "replace"), scratch);
    std::error_code ec;
    fs::remove(scratch, ec);
    return response;
}

// Goes through the upload by name: with the default "replace", `commitFile` finds this very item
// under its parent and keeps its id.
EmulatorResponse GraphService::replaceContent(const EmulatorRequest& request, const GraphItem& item) {
    if (item.isFolder) return graphError(400, "invalidRequest", "A folder has no content to replace.");
    const GraphItem* parent = drive().find(item.parentId);
    if (!parent) return graphError(404, "itemNotFound", "Item does not exist");
    return uploadContent(request, *parent, item.name);
}

// The parent is looked up again by id, since a session may end long after it began and the folder
// may be gone by then.
EmulatorResponse GraphService::commitFile(const EmulatorRequest& request, const std::string& parentId,
                                          const std::string& name, const std::string& conflictBehavior,
                                          const fs::path& bytesFile) {
    const GraphItem* parent = drive().find(parentId);
    if (!parent || !parent->isFolder) return graphError(404, "itemNotFound", "Item does not exist");
    std::string storedName = name;
    std::optional<std::string> replaceId;
    if (const GraphItem* existing = drive().childNamed(parentId, name)) {
        if (conflictBehavior == "rename") {
            storedName = drive().freeName(parentId, name, false);
        } else if (conflictBehavior == "replace" && !existing->isFolder) {
            // Only a file can be replaced. A folder of that name, the behaviour "fail" and any
            // unknown value all end in the 409 below.
            replaceId = existing->id;
        } else {
            return graphError(409, "nameAlreadyExists", "An item with the same name already exists under the parent");
        }
    }
    auto stored = drive().storeFile(parentId, storedName, bytesFile, nowMs(), replaceId);
    if (!stored) return graphStoreFailure(stored.error());
    // A file stored under a free name counts as new and answers 201; only a replaced one answers
    // 200.
    return EmulatorResponse::json(replaceId ? 200 : 201, itemJson(request, *drive().find(stored.value())));
}

EmulatorResponse GraphService::createUploadSession(const EmulatorRequest& request, const GraphItem& parent,
                                                   const std::string& name) {
    // The name is checked before the session exists, so the client hears of a bad one before
    // sending any bytes.
    if (auto problem = graphNameProblem(name, false)) return graphError(400, "invalidRequest", *problem, "invalidPath");
    const auto body = request.body.empty() ? nlohmann::json::object() : platform::foundation::parseJson(request.body);
    if (!body.is_object()) return graphError(400, "invalidRequest", "The body is not a JSON object.");
    std::string behavior = "replace";
    if (auto item = body.find("item"); item != body.end() && item->is_object())
        behavior = item->value("@microsoft.graph.conflictBehavior", behavior);
    behavior = conflictBehaviorOf(request, behavior);
    // Only "fail" can be settled this early, sparing the client a useless upload. `commitFile`
    // checks again at the end, because the name may be taken while the parts arrive.
    if (behavior == "fail" && drive().childNamed(parent.id, name))
        return graphError(409, "nameAlreadyExists", "An item with the same name already exists under the parent");

    dropExpiredSessions();
    const std::string sessionId = graphRandomToken(16);
    UploadSession session{parent.id, name, behavior, drive().scratchPath("session-" + sessionId), 0, std::nullopt,
                          m_now() + kSessionLifetime};
    std::ofstream(session.partFile, std::ios::binary | std::ios::trunc);
    m_sessions[sessionId] = session;
    return EmulatorResponse::json(200, nlohmann::json{{"uploadUrl", request.baseUrl + "/upload/" + sessionId},
                                                      {"expirationDateTime", graphTimestamp(millisecondsOf(session.expires))},
                                                      {"nextExpectedRanges", {"0-"}}}
                                           .dump());
}

// There is no timer: expired sessions go when a new one is created or an upload URL is called. A
// session whose expiry equals the current time is already expired.
void GraphService::dropExpiredSessions() {
    const auto now = m_now();
    std::error_code ec;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second.expires > now) {
            ++it;
            continue;
        }
        fs::remove(it->second.partFile, ec);
        it = m_sessions.erase(it);
    }
}

// Parts must arrive in order and without gaps. For a file of 700,000 bytes with 327,680 received,
// "bytes 327680-655359/700000" is accepted with 202; then "bytes 655360-699999/700000" brings the
// last 44,640 bytes and commits the file. The checks on a PUT come before any change to the
// session, so a part they refuse leaves its offset and expiry as they were.
EmulatorResponse GraphService::uploadPart(const EmulatorRequest& request, const std::string& sessionId) {
    dropExpiredSessions();
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end()) {
        // A finished session still tells what it stored, so that a client whose last answer was lost
        // learns that the upload is done.
        auto finished = m_finishedSessions.find(sessionId);
        if (finished != m_finishedSessions.end() && request.method == "GET" && !m_forgetsFinishedSessions) {
            // The stored item may be in either drive, so the drive is chosen by its id. If the
            // item has been deleted since, the answer is the 404 below.
            m_drive = &driveHolding(finished->second);
            if (const GraphItem* item = drive().find(finished->second))
                return EmulatorResponse::json(200, itemJson(request, *item));
        }
        return graphError(404, "itemNotFound", "The upload session does not exist.");
    }
    UploadSession& session = it->second;
    m_drive = &driveHolding(session.parentId);
    if (request.method == "GET") return sessionState(200, session.received, session.expires);
    if (request.method == "DELETE") {
        std::error_code ec;
        fs::remove(session.partFile, ec);
        m_sessions.erase(it);
        EmulatorResponse response;
        response.status = 204;
        return response;
    }
    if (request.method != "PUT") return graphError(400, "invalidRequest", "Upload sessions take PUT, GET and DELETE.");
    // The upload URL is itself the capability; the service answers a token sent along with 401.
    if (request.headers.contains("Authorization"))
        return graphError(401, "unauthenticated", "An upload URL takes no Authorization header.");

    auto header = request.headers.find("Content-Range");
    const auto range = header == request.headers.end() ? std::nullopt : parseContentRange(header->second);
    if (!range) return graphError(400, "invalidRequest", "The Content-Range header is missing or malformed.");
    const std::uint64_t length = range->last - range->first + 1;
    // The first accepted part fixes the total, and later parts must repeat it.
    if (session.total && *session.total != range->total)
        return graphError(400, "invalidRequest", "The total size changed between parts.", "fragmentLengthMismatch");
    if (range->first < session.received)
        return graphError(416, "invalidRange", "The part overlaps bytes already received.", "fragmentOverlap");
    if (range->first > session.received)
        return graphError(416, "invalidRange", "The part does not start where the last one ended.", "fragmentOutOfOrder");
    if (bodySize(request) != length)
        return graphError(400, "invalidRequest", "The body length does not match Content-Range.", "fragmentLengthMismatch");
    // The last part is whatever remains, so it alone is exempt from the 320 KiB multiple.
    const bool isLast = range->last + 1 == range->total;
    if (length > kSessionPartLimit || (!isLast && length % kSessionPartMultiple != 0))
        return graphError(400, "invalidRequest", "Parts must be multiples of 320 KiB and under 60 MiB.");
    if (!writeBody(request, session.partFile, true))
        return graphError(500, "generalException", "The part could not be stored.");
    session.total = range->total;
    session.received += length;
    session.expires = m_now() + kSessionLifetime;
    if (!isLast) return sessionState(202, session.received, session.expires);

    // `session` refers into the map and dies with the erase, so the commit works from a copy. The
    // session is over even if the commit is refused, for example with a 409.
    const UploadSession finished = session;
    m_sessions.erase(it);
    EmulatorResponse response = commitFile(request, finished.parentId, finished.name, finished.conflictBehavior,
                                           finished.partFile);
    std::error_code ec;
    fs::remove(finished.partFile, ec);
    const auto stored = platform::foundation::parseJson(response.body);
    // Only an answer that carries an item id is remembered; otherwise a later GET on this URL gets
    // 404.
    if (stored.is_object() && stored.contains("id")) m_finishedSessions[sessionId] = stored.value("id", std::string());
    return response;
}

}  // namespace cloud_emulator
