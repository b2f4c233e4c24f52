/*
 * Runs an HTTP/1.1 server on the loopback address, with one network thread for accepting and
 * reading and a pool of workers for answering. A connection goes from readHead through onHead and,
 * if there is a body, readBody and onBody to dispatch, which passes it to a worker. The worker
 * calls the handler, writes the answer with blocking-style sends and posts the connection back to
 * the network thread for the next request. Requests refused on the way are answered by the network
 * thread itself and then closed. The order of calls is bind, start, stop.
 */
#include "web/HttpServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "web/WorkerPool.h"

namespace velt::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kDrainChunk = 16 * 1024;
// After a refusal, what the peer still sends is read and dropped for a while: closing with unread bytes
// would reset the connection, and the peer could lose the answer before it read it.
constexpr std::chrono::seconds kLingerIdle{2};
// Bounds the whole wait, since a peer that sends a byte every second would never reach the idle
// limit.
constexpr std::chrono::seconds kLingerTotal{10};
constexpr std::chrono::milliseconds kAcceptRetry{50};
// The longest a writer sleeps before it looks at the stopping flag and the stall limit again.
constexpr int kPollSliceMs = 200;

// An answer without a length is sent chunked, which lets the peer find its end on a connection
// that stays open.
std::string headOf(const HttpResponse& response, std::optional<std::uint64_t> length, bool keepAlive) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += length ? "Content-Length: " + std::to_string(*length) + "\r\n" : std::string("Transfer-Encoding: chunked\r\n");
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

// Gives the size line of a chunk: 255 becomes "ff" and 16384 becomes "4000". The loop tests at its
// end so that zero still yields a digit.
std::string hexOf(std::size_t value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kHex[value & 0xf]);
        value >>= 4;
    } while (value);
    return out;
}

}  // namespace

// What the server's threads share: the network loop with its listening socket, the limits, the gate and
// handler, the workers and the threads of lasting answers. Owned by the server; it outlives every
// connection, which the loop, a worker or a lasting thread holds.
class HttpServer::Core {
public:
    class Connection;

    Core(HttpServerLimits limits, Gate gate, Handler handler, std::vector<std::pair<std::string, std::string>> defaultHeaders)
        : limits(limits), gate(std::move(gate)), handler(std::move(handler)), defaultHeaders(std::move(defaultHeaders)) {}

    HttpResponse freshResponse() const {
        HttpResponse response;
        response.headers = defaultHeaders;
        return response;
    }

    void accept();
    void runLasting(std::function<void()> work);
    void joinLasting();
    // Writes all of `bytes` to a non-blocking socket from a worker; false when the peer has gone, stalled
    // longer than allowed, or the server is stopping.
    bool sendAll(int fd, std::string_view bytes) const;

    // Declared first: the sockets and timers below belong to it and must go before it does.
    asio::io_context io{1};
    // Keeps io.run from returning while no operation is pending; stop ends it through io.stop.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    const HttpServerLimits limits;
    const Gate gate;
    const Handler handler;
    const std::vector<std::pair<std::string, std::string>> defaultHeaders;
    std::unique_ptr<WorkerPool> workers;
    std::thread network;
    // Set once by stop and read by the threads that write, which is how a long answer learns that
    // it has to end.
    std::atomic<bool> stopping{false};

private:
    struct Lasting {
        std::thread thread;
        // Shared by the thread and its list entry, so runLasting can tell a finished thread from a
        // running one without waiting for it.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lastingMutex;
    std::list<Lasting> m_lasting;
};

// One accepted connection. Reading is done on the network thread; between a request read whole and its
// answer written, only the worker (or lasting thread) that answers touches the socket. Owned by whatever
// operation is pending on it: it closes when the last one lets go.
class HttpServer::Core::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Core& core, tcp::socket socket) : m_core(core), m_stream(std::move(socket)) {
        beast::error_code ignored;
        m_stream.socket().set_option(tcp::no_delay(true), ignored);
        // sendAll works on the bare descriptor and relies on EAGAIN when the peer reads slowly. A
        // blocking socket would hold the worker inside send, where neither the stall limit nor
        // stopping is looked at.
        m_stream.socket().non_blocking(true, ignored);
    }

    void readHead() {
        m_request = HttpRequest{};
        // A parser takes a single message, so each request on a kept connection gets a new one
        // with its limits set again.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_core.limits.headerBytes));
        m_parser->body_limit(m_core.limits.bodyBytes);
        m_stream.expires_after(m_core.limits.headDeadline);
        // m_pending may already hold the next request, and the search starts with what is there
        // before it reads more. Reaching the size limit without an empty line ends in not_found,
        // which onHead answers with 431.
        asio::async_read_until(m_stream, asio::dynamic_buffer(m_pending, m_core.limits.headerBytes), "\r\n\r\n",
                               [self = shared_from_this()](beast::error_code ec, std::size_t headEnd) { self->onHead(ec, headEnd); });
    }

private:
    void onHead(beast::error_code ec, std::size_t headEnd) {
        if (ec == asio::error::not_found) return refuse(431, "The request's header is too large.");
        // Closed, broken off or past the deadline: there is no one to answer.
        if (ec) return;
        const std::string_view head(m_pending.data(), headEnd);
        // Less the request line and the empty line that ends the head.
        const auto lines = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
        // With a limit of 100, a head of 102 line ends passes and one of 103 is refused.
        if (lines > m_core.limits.headerLines + 2) return refuse(431, "The request has too many header lines.");
        beast::error_code parseError;
        // The parser gets the head alone; body bytes that came along stay in m_pending for
        // readBody. A declared length above the limit shows up here already, before the body is
        // read.
        m_parser->put(asio::buffer(head.data(), head.size()), parseError);
        if (parseError == http::error::body_limit) return refuse(413, "The request's body is too large.");
        if (parseError || !m_parser->is_header_done()) return refuse(400, "The request is malformed.");
        // The view head points into this string and must not be used from here on.
        m_pending.erase(0, headEnd);

        const auto& message = m_parser->get();
        if (message.target().size() > m_core.limits.targetBytes) return refuse(414, "The request's address is too long.");
        m_request.method = std::string(message.method_string());
        m_request.target = std::string(message.target());
        for (const auto& field : message) m_request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        m_request.splitTarget();
        m_keepAlive = message.keep_alive();
        // The gate returns true to refuse, having filled in the answer. It runs before the body is
        // read, so a refused upload costs no memory and the gate sees an empty body.
        if (HttpResponse refusal = m_core.freshResponse(); m_core.gate(m_request, refusal)) return refuse(std::move(refusal));
        if (m_parser->is_done()) return dispatch();
        // Such a client holds its body back until it is told to go on, so reading starts after the
        // interim answer is out.
        if (sameHeaderName(m_request.header("Expect"), "100-continue")) {
            // Static because async_write keeps a reference to the bytes, not a copy, until it
            // completes.
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            m_stream.expires_after(m_core.limits.writeStall);
            asio::async_write(m_stream, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                if (!writeError) self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        m_bodyBuffer.clear();
        // The read below takes its input from m_bodyBuffer, so the start of the body that arrived
        // with the head is moved there first.
        const auto room = m_bodyBuffer.prepare(m_pending.size());
        asio::buffer_copy(room, asio::buffer(m_pending));
        m_bodyBuffer.commit(m_pending.size());
        m_pending.clear();
        m_stream.expires_after(m_core.limits.bodyDeadline);
        http::async_read(m_stream, m_bodyBuffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onBody(ec);
        });
    }

    void onBody(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(413, "The request's body is too large.");
        // A peer that has gone or was too slow gets no answer; returning drops the last reference
        // and closes the connection.
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof) return;
        if (ec) return refuse(400, "The request's body is malformed.");
        // A request sent right behind this one waits for the next head read.
        m_pending = beast::buffers_to_string(m_bodyBuffer.data());
        m_bodyBuffer.clear();
        m_request.body = std::move(m_parser->get().body());
        dispatch();
    }

    void dispatch() {
        // The stream's deadlines belong to its asynchronous operations. From here on the answer
        // goes out through sendAll, which keeps its own stall limit.
        m_stream.expires_never();
        m_core.workers->submit([self = shared_from_this()] { self->handle(); });
    }

    // On a worker.
    void handle() {
        auto response = std::make_shared<HttpResponse>(m_core.freshResponse());
        m_core.handler(m_request, *response);
        if (response->lasting && response->stream) {
            // The response is shared because the thread goes on using it after handle has
            // returned. The worker is free for other requests as soon as the thread has started.
            m_core.runLasting([self = shared_from_this(), response] { self->answer(*response); });
        } else {
            answer(*response);
        }
    }

    void answer(const HttpResponse& response) {
        const int fd = m_stream.socket().native_handle();
        const bool headOnly = m_request.method == "HEAD";
        bool whole = false;
        if (!response.stream) {
            // HEAD gets the same head as GET, with the length of the body that is left out.
            whole = m_core.sendAll(fd, headOf(response, response.body.size(), m_keepAlive)) &&
                    (headOnly || m_core.sendAll(fd, response.body));
        } else if (!m_core.sendAll(fd, headOf(response, response.streamLength, m_keepAlive))) {
            whole = false;
        } else if (headOnly) {
            whole = true;
        } else if (response.streamLength) {
            std::uint64_t written = 0;
            const bool finished = response.stream([&](std::string_view bytes) {
                written += bytes.size();
                // Counts before sending, so the peer never gets more than was announced: with a
                // length of 10, pieces of 6 and 5 bytes make 11 and the second is not sent. A
                // stream that ends short leaves whole false, and the connection closes instead of
                // passing the next answer off as the missing bytes.
                return written <= *response.streamLength && m_core.sendAll(fd, bytes);
            });
            whole = finished && written == *response.streamLength;
        } else {
            const bool finished = response.stream([&](std::string_view bytes) {
                // An empty piece is skipped because a chunk of size zero marks the end of the
                // body.
                return bytes.empty() || m_core.sendAll(fd, hexOf(bytes.size()) + "\r\n" + std::string(bytes) + "\r\n");
            });
            // Sent just for a stream that finished, so the peer can tell a broken answer from a
            // complete one.
            whole = finished && m_core.sendAll(fd, "0\r\n\r\n");
        }
        // Otherwise the connection closes as the last reference to it goes.
        if (whole && m_keepAlive && !m_core.stopping) {
            // Reading belongs to the network thread, so the worker hands the connection back and
            // must not touch it afterwards.
            asio::post(m_stream.get_executor(), [self = shared_from_this()] { self->readHead(); });
        }
    }

    void refuse(int status, const std::string& message) {
        HttpResponse response = m_core.freshResponse();
        response.status = status;
        response.setContent(message + "\n", "text/plain; charset=utf-8");
        refuse(std::move(response));
    }

    // On the network thread: the answer is small and goes out without a worker; the connection then closes.
    void refuse(HttpResponse response) {
        // The handler holds the bytes as well, which keeps them alive until the write is done. The
        // head says that the connection closes, since part of the request may still be unread.
        auto bytes = std::make_shared<std::string>(headOf(response, response.body.size(), false) + response.body);
        m_stream.expires_after(m_core.limits.writeStall);
        asio::async_write(m_stream, asio::buffer(*bytes), [self = shared_from_this(), bytes](beast::error_code ec, std::size_t) {
            if (!ec) self->linger();
        });
    }

    void linger() {
        beast::error_code ignored;
        // Ends the sending side so that the peer sees the end of the answer, while the receiving
        // side stays open for draining.
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_pending = std::string();
        m_bodyBuffer = beast::flat_buffer();
        m_parser.reset();
        m_drain.resize(kDrainChunk);
        m_lingerUntil = SteadyClock::now() + kLingerTotal;
        drain();
    }

    void drain() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_lingerUntil - SteadyClock::now());
        if (left.count() <= 0) return;
        // The shorter limit wins: 9.5 seconds in, the read gets the 500 ms that are left and not
        // the full idle time.
        m_stream.expires_after(std::min<std::chrono::milliseconds>(kLingerIdle, left));
        m_stream.async_read_some(asio::buffer(m_drain), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->drain();
        });
    }

    Core& m_core;
    beast::tcp_stream m_stream;
    std::string m_pending;  // read and not yet parsed
    beast::flat_buffer m_bodyBuffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    HttpRequest m_request;
    bool m_keepAlive = false;
    std::vector<char> m_drain;
    SteadyClock::time_point m_lingerUntil;
};

void HttpServer::Core::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // The acceptor was closed or its operation cancelled, so no further accept is started.
        if (!acceptor.is_open() || ec == asio::error::operation_aborted) return;
        if (!ec) {
            // No list of connections is kept; the pending read started here holds the reference
            // that keeps this one alive.
            std::make_shared<Connection>(*this, std::move(socket))->readHead();
            accept();
            return;
        }
        // Out of descriptors, most likely: try again shortly rather than spin.
        acceptRetry.expires_after(kAcceptRetry);
        acceptRetry.async_wait([this](beast::error_code waitError) {
            if (!waitError) accept();
        });
    });
}

void HttpServer::Core::runLasting(std::function<void()> work) {
    std::lock_guard lock(m_lastingMutex);
    // Finished threads are joined whenever a new one is added, so they do not pile up over the
    // server's life. The join is short, as done is the last thing a thread sets.
    m_lasting.remove_if([](Lasting& lasting) {
        if (!*lasting.done) return false;
        lasting.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_lasting.push_back({std::thread([work = std::move(work), done]() mutable {
                             work();
                             // Lets go of the connection and the response before done is set, so a
                             // thread marked as finished holds neither.
                             work = nullptr;
                             *done = true;
                         }),
                         done});
}

// Waits until each stream function has returned, so stopping must be set first: from then on the
// writer returns false, and a stream that heeds it ends.
void HttpServer::Core::joinLasting() {
    std::lock_guard lock(m_lastingMutex);
    for (auto& lasting : m_lasting) lasting.thread.join();
    m_lasting.clear();
}

bool HttpServer::Core::sendAll(int fd, std::string_view bytes) const {
    // The stall limit counts from the last bytes the socket took, not from the start. A large
    // answer to a slow peer may take as long as it needs while it keeps moving.
    auto lastProgress = SteadyClock::now();
    while (!bytes.empty()) {
        if (stopping) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            lastProgress = SteadyClock::now();
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (SteadyClock::now() - lastProgress > limits.writeStall) return false;
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, kPollSliceMs);
        } else {
            return false;
        }
    }
    return true;
}

HttpServer::HttpServer(HttpServerLimits limits, Gate gate, Handler handler, std::vector<std::pair<std::string, std::string>> defaultHeaders)
    : m_core(std::make_unique<Core>(limits, std::move(gate), std::move(handler), std::move(defaultHeaders))) {}

HttpServer::~HttpServer() { stop(); }

// Returns the port in use, which matters for port 0, where the system picks a free one. On failure
// the acceptor is closed again, so start does nothing until a later bind succeeds.
std::optional<int> HttpServer::bind(int port) {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    auto& acceptor = m_core->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // A burst of connections waits in the queue until the network thread takes them.
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.close(ec);
        return std::nullopt;
    }
    return acceptor.local_endpoint().port();
}

void HttpServer::start() {
    // Does nothing without a successful bind or when the server already runs.
    if (m_core->network.joinable() || !m_core->acceptor.is_open()) return;
    m_core->workers = std::make_unique<WorkerPool>(m_core->limits.workers);
    // The first accept is queued before the thread exists, so no two threads touch the acceptor at
    // once.
    m_core->accept();
    m_core->network = std::thread([core = m_core.get()] { core->io.run(); });
}

void HttpServer::stop() {
    // The first call does the work and later ones return at once, such as the destructor's after
    // an explicit stop.
    if (m_core->stopping.exchange(true)) return;
    m_core->io.stop();
    // The loop has to be over before the acceptor is closed from this thread, as the two must not
    // use it together. Workers are stopped next and lasting threads joined last, because it is the
    // workers that start those threads.
    if (m_core->network.joinable()) m_core->network.join();
    beast::error_code ignored;
    m_core->acceptor.close(ignored);
    if (m_core->workers) m_core->workers->stop();
    m_core->joinLasting();
}

}  // namespace velt::web
