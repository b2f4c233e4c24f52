/*
 * Uploads one file to Dropbox, in a single request or in an upload session of chunks, with one
 * request in flight at a time. Each answer leads to the next step: sendChunk decides from the
 * session id and the offset whether to start, append or finish. The committing answer goes to
 * stored, which compares the service's content hash with the bytes sent and may delete a damaged
 * new file. Outcomes leave through finished, at most once; cancelling or abandoning the task
 * silences it.
 */
#include "platform/clouds/dropbox/DBUploadTask.h"

#include "platform/clouds/dropbox/DropboxWire.h"
#include "platform/net/Abandonable.h"

namespace platform::clouds::dropbox {

using nlohmann::json;

namespace {

// A session whose chunks keep getting lost is given up rather than retried for ever.
constexpr int kMaxResumes = 3;

}  // namespace

std::shared_ptr<DBUploadTask> DBUploadTask::start(std::shared_ptr<net::HttpTransport> transport,
                                                  DropboxEndpoints endpoints, Plan plan, Progress progress, Done done) {
    // The task needs its shared_ptr before the first send, because the callbacks are built with
    // weak_from_this.
    std::shared_ptr<DBUploadTask> task(
        new DBUploadTask(std::move(transport), std::move(endpoints), std::move(plan), std::move(progress), std::move(done)));
    // With a limit of 150 MiB, a new file of exactly 150 MiB still goes in one request and one of
    // 200 MiB in a session. A replace takes a session whatever its size, so that its hash can go
    // with the finish.
    if (task->m_plan.size <= task->m_plan.maxBody && !task->replaces()) task->sendSingle();
    else task->sendChunk();
    return task;
}

DBUploadTask::DBUploadTask(std::shared_ptr<net::HttpTransport> transport, DropboxEndpoints endpoints, Plan plan,
                           Progress progress, Done done)
    : m_transport(std::move(transport)),
      m_endpoints(std::move(endpoints)),
      m_plan(std::move(plan)),
      m_progress(std::move(progress)),
      m_done(std::move(done)) {}

// The handlers are moved into locals and destroyed unrun when the function returns, with the
// members already empty and `self` still holding the task. Dropping m_done is what reaches the
// owner: DBRestClient wrapped it so that its request is then forgotten.
std::function<void()> DBUploadTask::abandoning() {
    // The answer of the request in flight will never come: neither will this task's.
    return [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->m_cancelled = true;
        const auto done = std::move(self->m_done);
        const auto progress = std::move(self->m_progress);
        self->m_done = {};
        self->m_progress = {};
    };
}

// No handler is called. The flag is set first, so that a callback arriving later returns at once,
// and a second cancel finds nothing left to do.
void DBUploadTask::cancel() {
    m_cancelled = true;
    const auto done = std::move(m_done);
    const auto progress = std::move(m_progress);
    // A moved-from std::function has no specified state, so both are emptied explicitly.
    m_progress = {};
    m_done = {};
    // Taken first: cancelling lets go of handlers that may come back here.
    const auto call = std::move(m_call);
    if (call) call->cancel();
}

// Used by the single upload and by the finish of a session, so that both treat a clash alike.
json DBUploadTask::commitArgs() const {
    return {{"path", m_plan.destination}, {"mode", m_plan.mode}, {"autorename", m_plan.autorename}, {"mute", false},
            {"strict_conflict", false}};
}

// The offset is still 0 here, so the body is the whole file. No session id is set either, so send
// does not take a 409 for a wrong offset.
void DBUploadTask::sendSingle() {
    send("files/upload", commitArgs(), m_plan.size, [this](const net::HttpResponse& response) { stored(response); });
}

// With 400 MiB and a limit of 150, a new file goes as start 150, append 150 and finish with the
// last 100. A replace appends those 100 as well and finishes with an empty body.
void DBUploadTask::sendChunk() {
    // Cannot wrap below zero: a step adds no more than what remained, and a corrected offset
    // beyond the file's size is not accepted.
    const std::uint64_t remaining = m_plan.size - m_offset;
    const std::uint64_t piece = std::min(remaining, m_plan.maxBody);
    if (m_sessionId.empty()) {
        send("files/upload_session/start", {{"close", false}}, piece, [this, piece](const net::HttpResponse& response) {
            const json body = wire::parse(response.body);
            if (!body.is_object() || !body.contains("session_id") || !body["session_id"].is_string())
                return finished(wire::malformedAnswer(m_plan.destination));
            m_sessionId = body["session_id"].get<std::string>();
            // Moves on only once the service has accepted the piece, so the next cursor names the
            // bytes it holds.
            m_offset += piece;
            sendChunk();
        });
        return;
    }
    const json cursor = {{"session_id", m_sessionId}, {"offset", m_offset}};
    // A replace sends every byte before its finish, so that the finish can carry the content hash of
    // the whole file, taken as the bytes went out: the service refuses a file that arrived otherwise.
    if (remaining > m_plan.maxBody || (replaces() && remaining > 0)) {
        send("files/upload_session/append_v2", {{"cursor", cursor}, {"close", false}}, piece,
             [this, piece](const net::HttpResponse&) {
                 m_offset += piece;
                 sendChunk();
             });
        return;
    }
    json args = {{"cursor", cursor}, {"commit", commitArgs()}};
    if (replaces()) {
        // The hash stands for the whole file only if exactly the planned number of bytes was
        // counted. Otherwise the finish is not sent, nothing is committed, and the existing file
        // stays as it was.
        const std::string sent = m_sent->counted() == m_plan.size ? m_sent->value() : std::string();
        if (sent.empty()) return finished(wire::uploadCorrupted(m_plan.destination));
        args["content_hash"] = sent;
    }
    send("files/upload_session/finish", args, remaining, [this](const net::HttpResponse& response) { stored(response); });
}

// Sends `length` bytes of the source from m_offset. onSuccess runs for a 200 only, while the
// completion holds the task, which is why the callers may capture a plain `this`.
void DBUploadTask::send(const std::string& route, const json& args, std::uint64_t length,
                        std::function<void(const net::HttpResponse&)> onSuccess) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_endpoints.contentBase + "/2/" + route;
    // The arguments travel in a header because the body is taken up by the file's bytes.
    request.headers["Dropbox-API-Arg"] = wire::headerSafe(args);
    request.headers["Content-Type"] = "application/octet-stream";
    request.bodyFile = m_plan.source;
    request.bodyFileOffset = m_offset;
    request.bodyFileLength = static_cast<std::int64_t>(length);
    // One digest serves all requests of the task, so that it covers the file across chunks rather
    // than each chunk alone.
    request.sentDigest = m_sent;
    request.label = "dropbox " + route;

    // Fixed for this request, since `sent` counts only its own bytes: base 150 and 50 sent of 400
    // give 0.5. An empty file reports 1.0, and after a resume from a lower offset the fraction can
    // fall back.
    const std::uint64_t base = m_offset;
    net::HttpCallbacks callbacks;
    callbacks.waiting = m_plan.waiting;
    callbacks.uploadProgress = [weak = weak_from_this(), base](std::uint64_t sent, std::int64_t) {
        const auto self = weak.lock();
        if (!self || self->m_cancelled || !self->m_progress) return;
        const double total = static_cast<double>(self->m_plan.size);
        self->m_progress(total > 0 ? std::min(1.0, static_cast<double>(base + sent) / total) : 1.0);
    };
    callbacks.completion = net::abandonable<void(foundation::Result<net::HttpResponse>)>([weak = weak_from_this(), onSuccess = std::move(onSuccess)](
                               foundation::Result<net::HttpResponse> result) {
        const auto self = weak.lock();
        if (!self || self->m_cancelled) return;
        // Must come before the next step: onSuccess and sendChunk may store a new call in m_call,
        // which a later reset would drop.
        self->m_call.reset();
        const std::string& destination = self->m_plan.destination;
        if (!result.ok()) return self->finished(wire::errorFromTransport(result.error(), destination));
        const net::HttpResponse& response = result.value();
        if (response.status == 200) return onSuccess(response);
        // Offsets matter only within a session. m_resumes is never set back, so the limit holds
        // for the whole upload and not for each chunk.
        if (response.status == 409 && !self->m_sessionId.empty() && self->m_resumes < kMaxResumes) {
            // The service holds fewer (or more) bytes than we counted: carry on from its count.
            const json body = wire::parse(response.body);
            json error = body.is_object() ? body.value("error", json()) : json();
            // A finish wraps the offset error in "lookup_failed" while an append gives it
            // directly; unwrapping lets one test serve both.
            if (wire::text(error, ".tag") == "lookup_failed") error = error.value("lookup_failed", json());
            if (wire::text(error, ".tag") == "incorrect_offset" &&
                error.contains("correct_offset") && error["correct_offset"].is_number_unsigned() &&
                error["correct_offset"].get<std::uint64_t>() <= self->m_plan.size) {
                ++self->m_resumes;
                // If 300 bytes were counted and the service answers 150, the next chunk starts at
                // byte 150 of the source.
                self->m_offset = error["correct_offset"].get<std::uint64_t>();
                return self->sendChunk();
            }
        }
        if (wire::isContentHashMismatch(response)) return self->finished(wire::uploadRefused(destination));
        self->finished(wire::errorFromResponse(response, destination));
    }, abandoning());
    m_call = m_transport->send(std::move(request), std::move(callbacks));
}

// Checks what the service says it stored. An answer without a content hash is taken as a success,
// there being nothing to compare; with one, the digest must have counted the whole file and must
// match.
void DBUploadTask::stored(const net::HttpResponse& response) {
    const json body = wire::parse(response.body);
    if (!body.is_object()) return finished(wire::malformedAnswer(m_plan.destination));
    const std::string stored = wire::text(body, "content_hash");
    if (stored.empty() || (m_sent->counted() == m_plan.size && m_sent->matches(stored)))
        return finished(wire::metadataFrom(body));
    // The next version of an existing file is not removed: that would take the file and its history.
    if (m_plan.mode.is_object()) return finished(wire::uploadCorrupted(m_plan.destination));
    // The service keeps other bytes than those sent: that file must not stand under the name.
    std::string target = wire::text(body, "id");
    // The id is preferred because it still names this file after a move, while the path may by
    // then belong to another item.
    if (target.empty()) target = wire::text(body, "path_lower");
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_endpoints.apiBase + "/2/files/delete_v2";
    request.headers["Content-Type"] = "application/json";
    json args{{"path", target}};
    // Only the damaged version: one another device stored over it meanwhile stays.
    if (const std::string rev = wire::text(body, "rev"); !rev.empty()) args["parent_rev"] = rev;
    request.body = args.dump();
    request.label = "dropbox files/delete_v2 damaged upload";
    net::HttpCallbacks callbacks;
    // The upload fails whether or not the delete succeeds; only the message differs. The answer
    // waits for the delete, whose call is kept in m_call so that cancel can reach it.
    callbacks.completion = net::abandonable<void(foundation::Result<net::HttpResponse>)>(
        [weak = weak_from_this()](foundation::Result<net::HttpResponse> result) {
            const auto self = weak.lock();
            if (!self || self->m_cancelled) return;
            self->m_call.reset();
            DBError error = wire::uploadCorrupted(self->m_plan.destination);
            if (!result.ok() || result.value().status != 200) error.message += ", and it could not be removed";
            self->finished(error);
        },
        abandoning());
    m_call = m_transport->send(std::move(request), std::move(callbacks));
}

// The handler is taken out before it runs, so that a second outcome finds none and a handler that
// cancels the task meets empty members. Clearing m_progress stops progress reports once the
// outcome is given.
void DBUploadTask::finished(std::variant<DBMetadata, DBError> outcome) {
    if (m_cancelled) return;
    auto done = std::move(m_done);
    m_done = {};
    m_progress = {};
    if (done) done(std::move(outcome));
}

}  // namespace platform::clouds::dropbox
