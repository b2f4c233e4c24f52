/*
 * Plays the part of the browser page: a background thread reads the server's event stream, while
 * the caller looks up rows, taps them and waits for what they show. The reader keeps only the
 * newest snapshot and a running count, both under one mutex. A caller notes the count, taps an id
 * from rowReading, then waits for a count above the noted one; noting it after the tap could miss
 * the answer.
 */
#include "PageClient.h"

#include <httplib.h>

#include <cstdio>

#include "platform/foundation/Json.h"
#include "web/RequestGuard.h"

namespace velt::bench {

namespace {

// A row as the page shows it: a cell whose text, or one of whose labels, reads `title`.
bool readsAs(const nlohmann::json& node, const std::string& title) {
    // The whole text must be equal, so "Big" does not find "Big 2"; the search goes down through
    // every level of children.
    if (node.value("text", std::string()) == title) return true;
    if (const auto children = node.find("children"); children != node.end()) {
        for (const auto& child : *children) {
            if (readsAs(child, title)) return true;
        }
    }
    return false;
}

std::optional<std::uint64_t> rowIn(const nlohmann::json& node, const std::string& title) {
    if (node.value("role", std::string()) == "TableViewCell") {
        if (readsAs(node, title)) return node["id"].get<std::uint64_t>();
        // A cell that does not match closes its branch: cells nested inside it are not tried as
        // rows.
        return std::nullopt;
    }
    if (const auto children = node.find("children"); children != node.end()) {
        // The topmost drawn comes last, as on screen.
        for (auto it = children->rbegin(); it != children->rend(); ++it) {
            // If two tables on screen both hold the title, the later one's row is answered.
            if (auto id = rowIn(*it, title)) return id;
        }
    }
    return std::nullopt;
}

}  // namespace

// The thread starts while m_reader is being constructed and uses the other members at once, so the
// class must declare them before it.
PageClient::PageClient(int port, std::string token) : m_port(port), m_token(std::move(token)), m_reader([this] { read(); }) {}

PageClient::~PageClient() { stop(); }

void PageClient::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_reading = false;
    }
    // Joined outside the lock, because the reader needs the mutex to finish. It looks at m_reading
    // only when data arrives, so this can wait for the next chunk or the read timeout. The
    // joinable test lets the destructor follow an explicit stop.
    if (m_reader.joinable()) m_reader.join();
}

void PageClient::read() {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(std::chrono::seconds(60));
    const httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(m_port)}, {"Cookie", velt::web::RequestGuard::cookieName(m_port) + "=" + m_token}};
    client.Get("/events", headers, [this](const char* data, std::size_t length) {
        std::lock_guard lock(m_mutex);
        // Chunks can cut an event anywhere; an unfinished tail stays here until the chunk with its
        // blank line comes.
        m_pending.append(data, length);
        for (std::size_t end; (end = m_pending.find("\n\n")) != std::string::npos;) {
            const std::string event = m_pending.substr(0, end);
            m_pending.erase(0, end + 2);
            static const std::string kSnapshot = "event: snapshot\ndata: ";
            if (event.rfind(kSnapshot, 0) != 0) continue;
            // The data line; the event's id follows it.
            m_latest = event.substr(kSnapshot.size(), event.find('\n', kSnapshot.size()) - kSnapshot.size());
            ++m_count;
            m_arrived.notify_all();
        }
        // Returning false makes httplib give up the request, which ends Get and with it the
        // thread.
        return m_reading;
    });
}

std::uint64_t PageClient::snapshotsReceived() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

// The predicate runs with the mutex held, so it must not call back into this object. With `after`
// 7, a refused snapshot 8 is not tried again; the wait goes on for 9, against one deadline for the
// whole call.
std::optional<std::string> PageClient::waitForSnapshot(std::uint64_t after, const std::function<bool(const std::string&)>& accept,
                                                       std::chrono::seconds timeout) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Only the latest snapshot counts: the page draws that one and skips any it never got to.
        if (m_count > after && accept(m_latest)) return m_latest;
        const std::uint64_t seen = m_count;
        if (!m_arrived.wait_until(lock, deadline, [&] { return m_count > seen; })) return std::nullopt;
    }
}

std::optional<std::uint64_t> PageClient::rowReading(const std::string& title) const {
    std::string latest;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that parsing a large snapshot does not hold up the reader.
        latest = m_latest;
    }
    const auto snapshot = platform::foundation::parseJson(latest);
    if (snapshot.is_discarded() || !snapshot.contains("tree")) return std::nullopt;
    return rowIn(snapshot["tree"], title);
}

// Uses a connection of its own, since the reader's is busy with the stream. No answer at all is
// reported as status 0.
bool PageClient::tap(std::uint64_t id) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(std::chrono::seconds(60));
    const httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(m_port)},
                                   {"Cookie", velt::web::RequestGuard::cookieName(m_port) + "=" + m_token},
                                   {"X-Velt-Token", m_token}};
    auto answer = client.Post("/api/action", headers, nlohmann::json{{"type", "tap"}, {"target", id}}.dump(), "application/json");
    if (answer && answer->status == 200) return true;
    std::fprintf(stderr, "bench: the tap was answered %d %s\n", answer ? answer->status : 0, answer ? answer->body.c_str() : "");
    return false;
}

}  // namespace velt::bench
