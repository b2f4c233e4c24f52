/*
 * Serves the routes that carry file bytes: downloads, one-request uploads and uploads sent in
 * pieces. content() vets the method, the declared type and the JSON arguments before it hands over
 * to a handler. Incoming bytes land in a temporary or session file first, and commit() then
 * decides whether they become a stored file, match what is already there, take a free name or are
 * refused. The session map and the session folder must agree: the map says which ids exist and
 * whether each is closed, while the file holds the bytes, and its size is the offset the next
 * piece has to name.
 */
#include "cloud-emulator/DropboxService.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <vector>

#include "cloud-emulator/DropboxPaths.h"
#include "cloud-emulator/DropboxReplies.h"
#include "platform/net/ContentDigest.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using nlohmann::json;
namespace replies = dropbox_replies;

namespace {

// 2^41 - 2^22 = 2199019061248 bytes, that is 2 TiB less 4 MiB. lookupError holds a session's bytes
// plus the incoming piece to it.
constexpr std::uint64_t kMaxFileSize = (1ull << 41) - (1ull << 22);
// One MiB, the upper bound of the block appendFile reads into.
constexpr std::size_t kCopyBlock = 1 << 20;

// Copied in large blocks: a stream's own buffer would move a large body a few KiB at a time.
bool appendFile(const fs::path& from, std::ofstream& out) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    // No larger than the body: a mebibyte zeroed for every small upload cost more than its bytes.
    std::error_code ec;
    const auto size = fs::file_size(from, ec);
    // The lower bound of 1 matters for an empty file: a read of zero bytes succeeds without
    // reaching the end, so an empty block would keep the loop below running forever. A 3000-byte
    // file gets a 3000-byte block; when the size can't be read, the full block is used.
    std::vector<char> block(ec ? kCopyBlock : static_cast<std::size_t>(std::clamp<std::uintmax_t>(size, 1, kCopyBlock)));
    // The last, partial read sets the stream's fail state yet still delivers bytes, so gcount()
    // has to be asked as well or the tail of the file would be lost.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        out.write(block.data(), in.gcount());
    }
    return static_cast<bool>(out);
}

// A body held in memory, written with one call: a stream set up for each of thousands of small
// uploads cost more than their bytes.
bool writeBytes(const fs::path& file, const std::string& bytes) {
    // Creates or empties the file. An empty body skips the loop below and still leaves an empty
    // file, which counts as success.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so each turn goes on from what is done. A
        // call interrupted by a signal is repeated; another error, or no progress, ends the loop
        // with done short of the size.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    // close() comes first in the expression so the descriptor is released also after a short
    // write; an error it reports makes the whole write fail.
    return ::close(fd) == 0 && done == bytes.size();
}

// Compares sizes first, so files of different length are told apart without reading them. Equal
// ones are read side by side in blocks of at most 64 KiB, and the first differing block ends the
// work.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const auto size = fs::file_size(a, ec1);
    if (size != fs::file_size(b, ec2) || ec1 || ec2) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    const auto block = static_cast<std::size_t>(std::clamp<std::uintmax_t>(size, 1, 1 << 16));
    std::vector<char> bx(block), by(block);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    }
    return true;
}

// Reads the content routes' argument: the Dropbox-API-Arg header, which must be pure ASCII, or the
// "arg" query parameter.
std::optional<json> contentArgs(const EmulatorRequest& request, std::string& problem) {
    // The header wins when both are present. The text must parse to a JSON object, so an array or
    // a bare number is refused too. On nullopt, `problem` holds the text for the 400 answer.
    std::string text;
    const auto header = request.headers.find("Dropbox-API-Arg");
    if (header != request.headers.end()) {
        text = header->second;
        // The bytes are taken as unsigned because a plain char may be signed, and then bytes from
        // 0x80 up would be negative and pass the test. DEL (0x7F) is refused as well.
        for (unsigned char c : text) {
            if (c >= 0x7F) {
                problem = "Dropbox-API-Arg header must be pure ASCII; escape other characters as \\uXXXX";
                return std::nullopt;
            }
        }
    } else if (const auto arg = request.query.find("arg"); arg != request.query.end()) {
        text = arg->second;
    } else {
        problem = "Missing Dropbox-API-Arg header";
        return std::nullopt;
    }
    json args = platform::foundation::parseJson(text);
    if (!args.is_object()) {
        problem = "Dropbox-API-Arg: could not decode input as JSON";
        return std::nullopt;
    }
    return args;
}

// The content_hash of the request's body alone.
std::string pieceHash(const EmulatorRequest& request) {
    // A request carries its body either as a file or in memory; a non-empty bodyFile decides
    // which. Both branches must give the same kind of hash, as callers compare it with the
    // client's content_hash.
    if (!request.bodyFile.empty()) return DropboxStore::contentHash(request.bodyFile);
    platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::DropboxContentHash);
    digest.update(0, request.body.data(), request.body.size());
    return digest.value();
}

// Turns a Range header into its first and last byte, both inclusive. For a size of 1000,
// "bytes=0-99" gives 0 and 99, "bytes=900-" and "bytes=-100" both give 900 and 999, and
// "bytes=990-2000" is cut to 990 and 999. A start at or past the end, several ranges or an
// unreadable number give nullopt. An empty file has no last byte, so size 0 is refused before size
// - 1 could wrap round.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parseRange(const std::string& value, std::uint64_t size) {
    if (!value.starts_with("bytes=") || size == 0) return std::nullopt;
    const std::string ranges = value.substr(6);
    const auto dash = ranges.find('-');
    if (dash == std::string::npos || ranges.find(',') != std::string::npos) return std::nullopt;
    try {
        if (dash == 0) {
            // The suffix form counts from the end: the last n bytes, or the whole file when n is
            // at least its size. Without that test, size - n would wrap round.
            const std::uint64_t n = std::stoull(ranges.substr(1));
            if (n == 0) return std::nullopt;
            return std::pair{n >= size ? 0 : size - n, size - 1};
        }
        const std::uint64_t first = std::stoull(ranges.substr(0, dash));
        const std::uint64_t last = dash + 1 < ranges.size() ? std::stoull(ranges.substr(dash + 1)) : size - 1;
        if (first >= size || last < first) return std::nullopt;
        return std::pair{first, std::min(last, size - 1)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Checks run from the outside in, and the route's name is matched last, so an unknown route with
// bad arguments is answered for its arguments. Only upload gets the lock to let go; the other
// handlers run with it held throughout.
EmulatorResponse DropboxService::content(const EmulatorRequest& request, const std::string& route, Lock& lock) {
    const bool isDownload = route == "files/download";
    if (request.method != "POST" && !(isDownload && request.method == "GET"))
        return replies::badInput(route, "use POST");
    // The bytes of an upload are the body itself; the service refuses any other declared type.
    const auto type = request.headers.find("Content-Type");
    if (!isDownload && type != request.headers.end() && type->second != "application/octet-stream" &&
        type->second != "text/plain; charset=dropbox-cors-hack")
        return replies::badInput(route, "Bad HTTP \"Content-Type\" header: \"" + type->second +
                                            "\". Expecting one of \"application/octet-stream\", "
                                            "\"text/plain; charset=dropbox-cors-hack\".");
    std::string problem;
    const auto args = contentArgs(request, problem);
    if (!args) return replies::badInput(route, problem);
    // Flags are looked at before a handler runs, because json's value() throws when a member that
    // is present has a type it can't convert.
    if (const auto flag = replies::misTypedFlag(*args)) return replies::badInput(route, *flag + ": expected a boolean");
    if (isDownload) return download(request, *args);
    if (route == "files/upload") return upload(request, *args, lock);
    if (route == "files/upload_session/start") return sessionStart(request, *args);
    if (route == "files/upload_session/append_v2") return sessionAppend(request, *args);
    if (route == "files/upload_session/finish") return sessionFinish(request, *args);
    return replies::unknownRoute(route);
}

EmulatorResponse DropboxService::download(const EmulatorRequest& request, const json& args) {
    const auto type = request.headers.find("Content-Type");
    if (type != request.headers.end() && type->second.starts_with("application/x-www-form-urlencoded"))
        return replies::badInput("files/download", "Bad HTTP \"Content-Type\" header: a download takes no form body");
    // The root is refused along with malformed text, as there is no file to send. Ids and
    // revisions are accepted here besides paths.
    auto target = resolve(args, "path", true);
    if (!target || target->isRoot) return replies::badInput("files/download", "path: not a valid path");
    // A revision asked for is sent as it was stored, also once a newer one replaced it or it was deleted.
    if (const std::string asked = args["path"].get<std::string>(); asked.starts_with("rev:"))
        target->entry = m_store.findRevision(asked.substr(4));
    // Tested after the revision lookup above, which replaces the entry and may leave it empty.
    if (!target->entry) return replies::routeError({"path", "not_found"}, replies::nested("path", "not_found"));
    if (target->entry->isFolder) return replies::routeError({"path", "not_file"}, replies::nested("path", "not_file"));

    const DropboxEntry& file = *target->entry;
    EmulatorResponse r;
    r.headers["Content-Type"] = "application/octet-stream";
    r.headers["Dropbox-API-Result"] = replies::headerSafe(replies::metadata(file, false));
    r.headers["ETag"] = "W/\"" + file.rev + "\"";
    r.bodyFile = m_store.bytesOf(file);
    if (const auto range = request.headers.find("Range"); range != request.headers.end()) {
        const auto span = parseRange(range->second, file.size);
        if (!span) {
            // A fresh response, so the refusal carries none of the file's metadata, ETag or bytes
            // already set in `r`. The Content-Range tells the client the real size.
            EmulatorResponse refused;
            refused.status = 416;
            refused.headers["Content-Range"] = "bytes */" + std::to_string(file.size);
            return refused;
        }
        r.status = 206;
        r.bodyFileOffset = span->first;
        // Both ends are inclusive, hence the + 1: bytes 0 to 99 are 100 bytes.
        r.bodyFileLength = static_cast<std::int64_t>(span->second - span->first + 1);
        r.headers["Content-Range"] = "bytes " + std::to_string(span->first) + "-" + std::to_string(span->second) +
                                     "/" + std::to_string(file.size);
    }
    return r;
}

std::uint64_t DropboxService::bodySize(const EmulatorRequest& request) const {
    if (request.bodyFile.empty()) return request.body.size();
    std::error_code ec;
    const auto size = fs::file_size(request.bodyFile, ec);
    return ec ? 0 : size;
}

std::optional<fs::path> DropboxService::receiveBody(const EmulatorRequest& request) const {
    // A random name for each body, since uploads get here without the lock and at the same time; a
    // shared name would let them write into each other's file. The caller owns the file returned
    // and has to move or remove it.
    const fs::path temp = m_store.tempFolder() / DropboxStore::randomId(20);
    bool written = false;
    if (request.bodyFile.empty()) {
        written = writeBytes(temp, request.body);
    } else {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        appendFile(request.bodyFile, out);
        // Closed before the state is read, because closing flushes the last buffered bytes and a
        // failure there has to count.
        out.close();
        written = static_cast<bool>(out);
    }
    if (!written) {
        std::error_code ec;
        fs::remove(temp, ec);
        return std::nullopt;
    }
    return temp;
}

fs::path DropboxService::sessionFile(const std::string& sessionId) const {
    // Drops the prefix, so the file is named "<random>.<seconds>". The id must begin with that
    // prefix; callers pass ids made by newSessionId or found in m_sessions.
    return m_store.sessionFolder() / sessionId.substr(std::string(kSessionPrefix).size());
}

std::optional<DropboxService::CommitArgs> DropboxService::commitArgs(const json& args) {
    if (!args.contains("path") || !args["path"].is_string()) return std::nullopt;
    auto components = dropbox_paths::split(args["path"].get<std::string>());
    // An empty component list is the root, which can't be the target of a file.
    if (!components || components->empty()) return std::nullopt;
    CommitArgs commit;
    commit.components = std::move(*components);
    if (args.contains("mode")) {
        const json& mode = args["mode"];
        // A mode comes as plain text ("add") or as a tagged object, such as {".tag": "update",
        // "update": "<rev>"}. Only the object can carry a revision, so the plain text "update" is
        // refused below.
        if (mode.is_string()) {
            commit.mode = mode.get<std::string>();
        } else if (mode.is_object() && mode.contains(".tag") && mode[".tag"].is_string()) {
            commit.mode = mode[".tag"].get<std::string>();
            if (commit.mode == "update" && mode.contains("update") && mode["update"].is_string())
                commit.rev = mode["update"].get<std::string>();
        }
        if (commit.mode != "add" && commit.mode != "overwrite" && !(commit.mode == "update" && !commit.rev.empty()))
            return std::nullopt;
    }
    commit.autorename = args.value("autorename", false);
    commit.strictConflict = args.value("strict_conflict", false);
    if (args.contains("client_modified") && args["client_modified"].is_string())
        commit.clientModified = args["client_modified"].get<std::string>();
    if (args.contains("content_hash") && args["content_hash"].is_string())
        commit.contentHash = args["content_hash"].get<std::string>();
    return commit;
}

// Needs the lock, because the checks and the store must see the same state. On success the source
// no longer belongs to the caller. The refusals made before storeFile leave it in place, which
// upload and sessionFinish rely on to keep the bytes for another try.
std::variant<DropboxEntry, json> DropboxService::commit(const CommitArgs& args, const fs::path& source, const std::string& verifiedHash) {
    const auto& components = args.components;
    if (dropbox_paths::isDisallowedName(components.back())) return json{{".tag", "disallowed_name"}};
    if (m_store.hasFileAncestor(components)) return replies::conflict("file_ancestor");
    auto where = m_store.lookup(components);
    if (const auto existing = where.entry) {
        bool replace = false;
        if (!existing->isFolder) {
            // Identical bytes count as success in each mode, even "add" or an update with an old
            // revision, so a repeated upload makes no new revision. strict_conflict turns this
            // off. The source is then surplus and is removed.
            if (!args.strictConflict && sameBytes(existing->diskPath, source)) {
                std::error_code ec;
                fs::remove(source, ec);
                return *existing;
            }
            // "overwrite" replaces whatever file is there, "update" only the revision it names,
            // and "add" nothing. A folder is never replaced, since this line is reached for files
            // alone.
            replace = args.mode == "overwrite" || (args.mode == "update" && existing->rev == args.rev);
        }
        if (!replace) {
            // An update that lost to a newer revision asks freeName for a conflicted copy's name;
            // other modes ask for the ordinary series. Without autorename, or when no name is
            // free, the conflict is the answer.
            const auto free = args.autorename ? freeName(components, args.mode == "update") : std::nullopt;
            if (!free) return replies::conflict(existing->isFolder ? "folder" : "file");
            where = m_store.lookup(*free);
        }
    }
    const auto stored = m_store.storeFile(where, source, args.clientModified, verifiedHash);
    if (!stored) return json{{".tag", "other"}};
    return stored.value();
}

std::string DropboxService::overwriteWithoutRev(const CommitArgs& args) {
    // Has to be called before commit and under the same hold of the lock: afterwards the path
    // would show the new file. The text is made only when an "overwrite" meets an existing file.
    if (args.mode != "overwrite") return {};
    const auto existing = m_store.lookup(args.components).entry;
    if (!existing || existing->isFolder) return {};
    return "stored over " + existing->pathDisplay + " without an update revision";
}

EmulatorResponse DropboxService::upload(const EmulatorRequest& request, const json& args, Lock& lock) {
    const auto commitArguments = commitArgs(args);
    if (!commitArguments) return replies::badInput("files/upload", "path or mode: not valid");
    // Measured before the lock is let go and anything is copied, so an oversized body costs no
    // disk space.
    if (bodySize(request) > m_maxRequestBody)
        return replies::routeError({"payload_too_large"}, json{{".tag", "payload_too_large"}});
    // The bytes are copied in and hashed while other requests go on; what the commit checks (the
    // item at the path, its revision) is read only once the lock is held again.
    lock.unlock();
    const auto received = receiveBody(request);
    const std::string receivedHash = received ? pieceHash(request) : std::string();
    lock.lock();
    if (!received) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    // A mismatch removes the temporary file, as no session or store entry points to it yet.
    if (!commitArguments->contentHash.empty() && receivedHash != commitArguments->contentHash) {
        std::error_code ec;
        fs::remove(*received, ec);
        return replies::routeError({"content_hash_mismatch"}, json{{".tag", "content_hash_mismatch"}});
    }
    const std::string unconditioned = overwriteWithoutRev(*commitArguments);
    auto outcome = commit(*commitArguments, *received, receivedHash);
    if (auto* stored = std::get_if<DropboxEntry>(&outcome)) {
        auto response = replies::ok(replies::metadata(*stored, false));
        response.unconditioned = unconditioned;
        return response;
    }
    // The bytes stay with the service in a closed session, so a caller may commit them elsewhere.
    const std::string sessionId = newSessionId();
    std::error_code ec;
    // The session is marked closed, so its bytes can't grow, but a finish with an empty body still
    // works. After a refused 5-byte upload, the caller finishes this id with offset 5 and a
    // corrected path.
    fs::rename(*received, sessionFile(sessionId), ec);
    m_sessions[sessionId] = true;
    const json reason = std::get<json>(outcome);
    auto summary = replies::tags(reason);
    summary.insert(summary.begin(), "path");
    return replies::routeError(summary, {{".tag", "path"}, {"reason", reason}, {"upload_session_id", sessionId}});
}

std::string DropboxService::newSessionId() const {
    // The start is taken from m_now, so setClock also moves session lifetimes. It is written in
    // whole seconds after the last dot, where dropExpiredSessions reads it.
    const auto started = std::chrono::duration_cast<std::chrono::seconds>(m_now().time_since_epoch()).count();
    return kSessionPrefix + DropboxStore::randomId(24) + "." + std::to_string(started);
}

void DropboxService::dropExpiredSessions() {
    // Needs m_mutex held. An id without a dot or a readable number keeps started at -1 and is
    // dropped as expired.
    const auto now = m_now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        const std::string& id = it->first;
        const auto dot = id.rfind('.');
        long long started = -1;
        if (dot != std::string::npos) std::from_chars(id.data() + dot + 1, id.data() + id.size(), started);
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(started));
        // The lifetime is 168 hours, or 604800 seconds: a session started at second 1000 is kept
        // up to 605799 and dropped from 605800 on.
        if (started >= 0 && now - start < kSessionLifetime) {
            ++it;
            continue;
        }
        std::error_code ec;
        // The file goes first, as `id` refers into the map entry and is no longer valid once that
        // is erased.
        fs::remove(sessionFile(id), ec);
        it = m_sessions.erase(it);
    }
}

void DropboxService::sweepLeftovers() {
    // Takes the lock itself, so a caller must not hold it. The lock doesn't protect bodies still
    // being received, since upload copies them without it; run during an upload, this would delete
    // its file.
    std::lock_guard lock(m_mutex);
    dropExpiredSessions();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_store.tempFolder(), ec)) fs::remove_all(entry.path(), ec);
}

EmulatorResponse DropboxService::sessionStart(const EmulatorRequest& request, const json& args) {
    if (bodySize(request) > m_maxRequestBody)
        return replies::routeError({"payload_too_large"}, json{{".tag", "payload_too_large"}});
    const auto received = receiveBody(request);
    if (!received) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    const std::string sessionId = newSessionId();
    std::error_code ec;
    // The body is complete before it gets the session's name. An empty one is fine: the session
    // then starts at offset 0.
    fs::rename(*received, sessionFile(sessionId), ec);
    m_sessions[sessionId] = args.value("close", false);
    return replies::ok({{"session_id", sessionId}});
}

namespace {

// Checks an upload cursor against the session; answers the lookup error union on failure.
std::optional<json> lookupError(const json& cursor, const std::map<std::string, bool>& sessions,
                                const std::function<fs::path(const std::string&)>& fileOf, std::uint64_t incoming,
                                std::string& sessionId) {
    // The order of the tests sets which error a client sees. Only an id found in the map is turned
    // into a file path. `sessionId` may be set even when an error is returned, so use it only
    // after nullopt. A negative offset isn't an unsigned number and ends as not_found.
    if (!cursor.is_object() || !cursor.contains("session_id") || !cursor["session_id"].is_string() ||
        !cursor.contains("offset") || !cursor["offset"].is_number_unsigned())
        return json{{".tag", "not_found"}};
    sessionId = cursor["session_id"].get<std::string>();
    const auto it = sessions.find(sessionId);
    if (it == sessions.end()) return json{{".tag", "not_found"}};
    std::error_code ec;
    const std::uint64_t held = fs::file_size(fileOf(sessionId), ec);
    if (ec) return json{{".tag", "not_found"}};
    // The offset must equal the bytes held. If a piece arrived but its answer was lost, the client
    // repeats the old offset and learns the right one: with 4194304 bytes held, offset 0 is
    // answered with correct_offset 4194304.
    if (cursor["offset"].get<std::uint64_t>() != held)
        return json{{".tag", "incorrect_offset"}, {"correct_offset", held}};
    // A closed session takes no more bytes, yet a finish without a body has to pass.
    if (it->second && incoming > 0) return json{{".tag", "closed"}};
    if (held + incoming > kMaxFileSize) return json{{".tag", "too_large"}};
    return std::nullopt;
}


}  // namespace

EmulatorResponse DropboxService::sessionAppend(const EmulatorRequest& request, const json& args) {
    // Done before the lookup, so an expired id is answered as not_found.
    dropExpiredSessions();
    if (bodySize(request) > m_maxRequestBody)
        return replies::routeError({"payload_too_large"}, json{{".tag", "payload_too_large"}});
    std::string sessionId;
    const auto fileOf = [this](const std::string& id) { return sessionFile(id); };
    // A missing cursor becomes a JSON null, which lookupError answers as not_found; reading an
    // absent key of a const object isn't allowed.
    const json cursor = args.contains("cursor") ? args["cursor"] : json();
    // An empty piece is counted as one byte, so that appending to a closed session is refused even
    // without a body.
    if (const auto error = lookupError(cursor, m_sessions, fileOf, std::max<std::uint64_t>(bodySize(request), 1), sessionId))
        return replies::routeError(replies::tags(*error), *error);
    // The piece is checked before it joins the session, so a damaged one leaves the session as it was.
    if (args.contains("content_hash") && pieceHash(request) != args["content_hash"].get<std::string>())
        return replies::routeError({"content_hash_mismatch"}, json{{".tag", "content_hash_mismatch"}});
    // Append mode writes at the file's end, which is the cursor's offset because lookupError has
    // just found the two equal.
    std::ofstream out(sessionFile(sessionId), std::ios::binary | std::ios::app);
    if (request.bodyFile.empty()) out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
    else appendFile(request.bodyFile, out);
    if (!out) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    // Only ever sets the mark; a piece without "close" leaves it as it was.
    if (args.value("close", false)) m_sessions[sessionId] = true;
    return replies::ok(nullptr);
}

EmulatorResponse DropboxService::sessionFinish(const EmulatorRequest& request, const json& args) {
    dropExpiredSessions();
    if (bodySize(request) > m_maxRequestBody)
        return replies::routeError({"payload_too_large"}, json{{".tag", "payload_too_large"}});
    const auto commitArguments = args.contains("commit") ? commitArgs(args["commit"]) : std::nullopt;
    if (!commitArguments) return replies::badInput("files/upload_session/finish", "commit: not valid");
    std::string sessionId;
    const auto fileOf = [this](const std::string& id) { return sessionFile(id); };
    const json cursor = args.contains("cursor") ? args["cursor"] : json();
    // The real body size is passed here, unlike in sessionAppend, so a closed session can be
    // finished with an empty body.
    if (const auto error = lookupError(cursor, m_sessions, fileOf, bodySize(request), sessionId)) {
        auto summary = replies::tags(*error);
        summary.insert(summary.begin(), "lookup_failed");
        return replies::routeError(summary, {{".tag", "lookup_failed"}, {"lookup_failed", *error}});
    }
    const fs::path held = sessionFile(sessionId);
    std::error_code ec;
    // Remembered so that a failed hash check can cut the file back to it.
    const std::uint64_t heldBefore = fs::file_size(held, ec);
    {
        // The inner scope closes the stream, so the last bytes are in the file before it is
        // hashed, cut back or stored.
        std::ofstream out(held, std::ios::binary | std::ios::app);
        if (request.bodyFile.empty()) out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
        else appendFile(request.bodyFile, out);
        if (!out) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    }
    // The whole file's content_hash, when given, must be that of every byte the session now holds; a
    // damaged file is refused and the session keeps what it held before, so nothing is stored.
    std::string verifiedHash;
    if (args.contains("content_hash")) {
        verifiedHash = DropboxStore::contentHash(held);
        if (!args["content_hash"].is_string() || verifiedHash != args["content_hash"].get<std::string>()) {
            // With 8 bytes held and a damaged last piece of 4, the hash covers 12 bytes and the
            // file is cut back to 8, so the client can send that piece again at offset 8. The
            // session isn't yet marked closed at this point.
            fs::resize_file(held, heldBefore, ec);
            return replies::routeError({"content_hash_mismatch"}, json{{".tag", "content_hash_mismatch"}});
        }
    }
    // Closed before the commit, as the last piece is now part of the file. If the commit is
    // refused, the next finish must name the new total, 12 in a session of 8 plus 4 bytes, and
    // bring no body.
    m_sessions[sessionId] = true;
    const std::string unconditioned = overwriteWithoutRev(*commitArguments);
    auto outcome = commit(*commitArguments, held, verifiedHash);
    if (auto* stored = std::get_if<DropboxEntry>(&outcome)) {
        // Once the commit has succeeded the id is forgotten, so another finish with it is answered
        // as not_found.
        m_sessions.erase(sessionId);
        auto response = replies::ok(replies::metadata(*stored, false));
        response.unconditioned = unconditioned;
        return response;
    }
    // The data stays in the session: a finish with a corrected commit and an empty body may follow.
    const json reason = std::get<json>(outcome);
    // The outer tag is put in front, so the summary follows the same nesting as the error union.
    auto summary = replies::tags(reason);
    summary.insert(summary.begin(), "path");
    return replies::routeError(summary, {{".tag", "path"}, {"path", reason}});
}

}  // namespace cloud_emulator
