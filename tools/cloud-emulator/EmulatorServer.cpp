#include "cloud-emulator/EmulatorServer.h"

#include <httplib.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

namespace cloud_emulator {

namespace {

constexpr std::size_t kInMemoryBodyLimit = 1024 * 1024;
// The server hands a body over a few KiB at a time; the spool file is written in blocks this large.
constexpr std::size_t kSpoolBlock = 1024 * 1024;
constexpr std::size_t kChunkSize = 256 * 1024;
constexpr const char* kControlPath = "/_control/faults";

std::string randomControlToken() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token.push_back(kHex[device() & 15]);
    return token;
}

// Why a control request is refused, or nothing. A page of another site can send a form or a
// text/plain body to any address, but can neither add a header nor send JSON without asking first,
// which this server never answers; its Origin names it as well.
std::optional<std::string> controlRefusal(const EmulatorRequest& request, const std::string& token) {
    const auto header = [&request](const char* name) {
        const auto found = request.headers.find(name);
        return found == request.headers.end() ? std::optional<std::string>() : found->second;
    };
    if (const auto origin = header("Origin"); origin && *origin != request.baseUrl) return "Requests from other sites are refused.";
    if (header(EmulatorServer::kControlTokenHeader) != token) return "The control token is missing or wrong.";
    const auto type = header("Content-Type");
    if (!type || type->rfind("application/json", 0) != 0) return "The faults must come as application/json.";
    return std::nullopt;
}

// A request body that moves to a spool file once it outgrows memory; the file is removed with it.
class SpooledBody {
public:
    SpooledBody(const std::filesystem::path& folder, std::atomic<std::uint64_t>& counter) : m_folder(folder), m_counter(counter) {}
    ~SpooledBody() {
        m_out.close();
        if (!m_path.empty()) std::filesystem::remove(m_path, m_ignored);
    }

    bool append(const char* data, std::size_t size) {
        if (m_path.empty() && m_memory.size() + size <= kInMemoryBodyLimit) {
            m_memory.append(data, size);
            return true;
        }
        if (m_path.empty()) {
            m_path = m_folder / ("upload-" + std::to_string(++m_counter));
            m_block.resize(kSpoolBlock);
            m_out.rdbuf()->pubsetbuf(m_block.data(), static_cast<std::streamsize>(m_block.size()));
            m_out.open(m_path, std::ios::binary | std::ios::trunc);
            m_out.write(m_memory.data(), static_cast<std::streamsize>(m_memory.size()));
            m_memory.clear();
        }
        m_out.write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(m_out);
    }

    void finishInto(EmulatorRequest& request) {
        if (m_path.empty()) {
            request.body = std::move(m_memory);
        } else {
            m_out.close();
            request.bodyFile = m_path;
        }
    }

private:
    std::filesystem::path m_folder;
    std::atomic<std::uint64_t>& m_counter;
    std::filesystem::path m_path;
    std::vector<char> m_block;
    std::ofstream m_out;
    std::string m_memory;
    std::error_code m_ignored;
};

std::string contentTypeOf(const EmulatorResponse& response) {
    const auto type = response.headers.find("Content-Type");
    return type != response.headers.end() ? type->second : "application/octet-stream";
}

// Streams [offset, offset + length) of a file, or a string, stopping after `limit` bytes: when the
// limit is below the announced length, the connection closes early, as a cut body does.
void provideBody(httplib::Response& res, EmulatorResponse& response, const FaultEffects& effects) {
    std::shared_ptr<std::ifstream> file;
    std::uint64_t start = 0;
    std::uint64_t length = response.body.size();
    if (!response.bodyFile.empty()) {
        file = std::make_shared<std::ifstream>(response.bodyFile, std::ios::binary);
        file->seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(file->tellg(), 0));
        start = std::min(response.bodyFileOffset, size);
        length = response.bodyFileLength < 0 ? size - start : std::min<std::uint64_t>(response.bodyFileLength, size - start);
    }
    std::uint64_t limit = length;
    if (effects.cutAfter) limit = std::min(limit, *effects.cutAfter);
    if (effects.dropConnection || effects.lineError) limit = 0;
    if (!file && limit == length && !effects.corruptAt && !effects.trickleBytesPerSecond) {
        // Handed over, not copied: a page of a listing is most of a MiB.
        res.body = std::move(response.body);
        res.set_header("Content-Type", contentTypeOf(response));
        return;
    }
    auto body = std::make_shared<std::string>(std::move(response.body));
    const std::optional<std::uint64_t> corruptAt = effects.corruptAt;
    // A trickle goes a tenth of a second's bytes at a time, a tenth of a second apart.
    const std::optional<double> trickle = effects.trickleBytesPerSecond;
    const std::size_t chunk = trickle ? static_cast<std::size_t>(std::max(1.0, *trickle / 10)) : kChunkSize;
    res.set_content_provider(
        static_cast<std::size_t>(length), contentTypeOf(response),
        [file, body, start, limit, corruptAt, trickle, chunk, buffer = std::make_shared<std::string>()](
            std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset >= limit) return false;
            if (trickle && offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - offset));
            if (file) {
                buffer->resize(count);
                file->seekg(static_cast<std::streamoff>(start + offset));
                file->read(buffer->data(), static_cast<std::streamsize>(count));
                if (!*file) return false;
            } else {
                buffer->assign(body->data() + offset, count);
            }
            if (corruptAt && *corruptAt >= offset && *corruptAt < offset + count) (*buffer)[*corruptAt - offset] ^= 0xFF;
            return sink.write(buffer->data(), count);
        });
}

// A large answer (a page of a listing) is built from many small pieces and freed in the arena of the
// thread that served it. With glibc's default of an arena per thread, the server threads' freed pieces
// added up to hundreds of MiB held for nothing; trimming after each large answer bounded them but
// halved the listing's speed, as every next answer faulted its pages in again. Two arenas for the
// whole process keep the freed pieces where the next answer reuses them; a client reads a listing a
// page at a time, so the server's threads rarely wait on each other's arena.
constexpr int kProcessMallocArenas = 2;
// Requests one connection may carry before the server closes it.
constexpr std::size_t kKeepAliveRequests = 100000;
constexpr std::size_t kServerThreads = 32;

}  // namespace

EmulatorServer::EmulatorServer(std::shared_ptr<CloudEmulator> emulator, std::filesystem::path spoolFolder,
                               std::string controlToken)
    : m_emulator(std::move(emulator)),
      m_spoolFolder(std::move(spoolFolder)),
      m_controlToken(controlToken.empty() ? randomControlToken() : std::move(controlToken)),
      m_server(std::make_unique<httplib::Server>()) {
    std::filesystem::create_directories(m_spoolFolder);
    // Before the pool's threads start, so none of them makes an arena of its own.
    ::mallopt(M_ARENA_MAX, kProcessMallocArenas);
    // As the real services do: answers go out at once rather than waiting on the client's
    // acknowledgement, and a connection serves request after request.
    m_server->set_tcp_nodelay(true);
    m_server->set_keep_alive_max_count(kKeepAliveRequests);
    // A kept-alive connection holds a thread while it waits for its next request, so there are
    // threads enough for several clients' idle connections besides the busy ones.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    installRoutes();
}

EmulatorServer::~EmulatorServer() { stop(); }

platform::foundation::Status EmulatorServer::start(int port) {
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port <= 0) {
        m_port = 0;
        return platform::foundation::Error{"EmulatorServer", 1,
                                           "Could not listen on 127.0.0.1:" + std::to_string(port)};
    }
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // stop() is only heard by a running server, so start() returns once it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

void EmulatorServer::stop() {
    if (!m_thread.joinable()) return;
    // The server's threads are joined: an answer a test held back and never let go would keep one.
    m_emulator->faults().release("");
    m_server->stop();
    m_thread.join();
}

std::string EmulatorServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void EmulatorServer::installRoutes() {
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto serve = [this, counter](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        SpooledBody body(m_spoolFolder, *counter);
        // A request that announces neither a length nor chunks has an empty body under HTTP/1.1;
        // reading on would wait for a close that never comes.
        const bool announcesBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
        if (reader != nullptr && announcesBody && !(*reader)([&body](const char* data, std::size_t size) { return body.append(data, size); })) {
            res.status = 500;
            return;
        }
        EmulatorRequest request;
        request.method = req.method;
        request.path = req.path;
        for (const auto& [name, value] : req.params) request.query[name] = value;
        for (const auto& [name, value] : req.headers) request.headers[name] = value;
        request.baseUrl = "http://" + req.get_header_value("Host");
        body.finishInto(request);

        if (request.path == kControlPath && request.method == "POST") {
            if (const auto refused = controlRefusal(request, m_controlToken)) {
                res.status = 403;
                res.set_content(*refused, "text/plain; charset=utf-8");
                return;
            }
            const auto applied = m_emulator->faults().applyJson(request.body);
            res.status = applied.ok() ? 204 : 400;
            if (!applied.ok()) res.set_content(applied.error().message, "text/plain; charset=utf-8");
            return;
        }

        // A test may let a held answer go before its time is up (a "release").
        auto& faults = m_emulator->faults();
        const std::uint64_t releases = faults.releaseMark();
        const std::string faultPath = CloudEmulator::faultPath(request);
        if (const double hold = m_emulator->holdBeforeServing(request); hold > 0) faults.waitOut(faultPath, hold, releases);
        EmulatorAnswer answer = m_emulator->serve(std::move(request));
        if (answer.effects.delaySeconds > 0) faults.waitOut(faultPath, answer.effects.delaySeconds, releases);
        res.status = answer.response.status;
        for (const auto& [name, value] : answer.response.headers) {
            if (name == "Content-Length" || name == "Content-Type") continue;
            res.set_header(name, value);
        }
        provideBody(res, answer.response, answer.effects);
    };
    // Only this server's own loopback names may reach it: a page of any site that rebinds a DNS name
    // to 127.0.0.1 cannot walk the sign-in pages or read the accounts.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        const std::string port = ":" + std::to_string(m_port);
        if (host == "127.0.0.1" + port || host == "localhost" + port) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server->set_payload_max_length(std::numeric_limits<std::size_t>::max());
    m_server->Get(".*", [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); });
    const auto withBody = [serve](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        serve(req, res, &reader);
    };
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Patch(".*", withBody);
    m_server->Delete(".*", withBody);
}

}  // namespace cloud_emulator
