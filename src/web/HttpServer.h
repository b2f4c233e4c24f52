#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/HttpMessage.h"

namespace velt::web {

struct HttpServerLimits {
    // From the moment the server waits for a request until its head is complete, however it trickles in.
    std::chrono::milliseconds headDeadline{10000};
    std::size_t headerBytes = 64 * 1024;  // the request line and all header lines together
    std::size_t headerLines = 100;
    // Routes match the path with patterns whose cost grows with its length.
    std::size_t targetBytes = 8 * 1024;
    std::size_t bodyBytes = 1024 * 1024;
    std::chrono::milliseconds bodyDeadline{120000};
    // A peer that takes nothing of the answer for this long is dropped.
    std::chrono::milliseconds writeStall{30000};
    std::size_t workers = 8;
};

// An HTTP/1.1 server on one loopback address. One network thread accepts connections and reads every
// request head and body without blocking, so a connection that is slow or idle costs no worker; only a
// request read whole, within the limits and let through by the gate, goes to a worker, which runs the
// handler and writes its answer. A head over the limits is answered 431 before any of it is looked at.
// The server owns its threads and sockets; stop() (or the destructor) closes them and joins the threads.
class HttpServer {
public:
    // Runs on the network thread once a head is read, before its body. It refuses the request by filling in
    // the answer (which starts with the default headers) and returning true.
    using Gate = std::function<bool(const HttpRequest&, HttpResponse&)>;
    using Handler = std::function<void(HttpRequest&, HttpResponse&)>;

    HttpServer(HttpServerLimits limits, Gate gate, Handler handler, std::vector<std::pair<std::string, std::string>> defaultHeaders);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port) with a backlog as long as the system allows; the port bound,
    // or none.
    std::optional<int> bind(int port);
    void start();
    void stop();

private:
    class Core;
    std::unique_ptr<Core> m_core;
};

}  // namespace velt::web
