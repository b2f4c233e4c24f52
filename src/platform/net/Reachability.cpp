/*
 * Answers whether a TCP connection to the configured API host can be opened. An override wins over
 * the cache, and the cache over a new probe, which resolves the host and tries its addresses in
 * turn until one connects. The override and the last answer live in one process-wide State without
 * a lock, so calls must stay on one thread.
 */
#include "platform/net/Reachability.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/Url.h"

namespace platform::net {

namespace {

constexpr foundation::Seconds kCacheLifetime{5};
// Applies to each address separately: two silent addresses take 3 s.
constexpr int kConnectTimeoutMs = 1500;

struct State {
    std::optional<bool> override;
    std::optional<bool> cached;
    foundation::MonoTime checkedAt;
    std::string checkedUrl;
};

State& state() {
    static State s;
    return s;
}

bool connectsWithin(const addrinfo& address, int timeoutMs) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return false;
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        // A socket also turns writable when its connect fails, so SO_ERROR has to tell success
        // from refusal. A timeout leaves `connected` false.
        if (::poll(&waiting, 1, timeoutMs) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return connected;
}

}  // namespace

bool Reachability::isReachable() {
    State& s = state();
    if (s.override) return *s.override;
    const std::string url = CloudSettings::current().dropboxApiBase;
    const auto now = foundation::RunLoop::main().clock().monotonicNow();
    // A failed probe is cached like a successful one; a changed URL makes the answer stale at
    // once.
    if (s.cached && s.checkedUrl == url && now - s.checkedAt < kCacheLifetime) return *s.cached;
    s.cached = probe(url);
    s.checkedAt = now;
    s.checkedUrl = url;
    return *s.cached;
}

void Reachability::setOverride(std::optional<bool> reachable) {
    state().override = reachable;
    // Dropped so that lifting an override leads to a real check, not an answer from before it.
    state().cached.reset();
}

bool Reachability::probe(const std::string& url) {
    const auto parsed = Url::parse(url);
    if (!parsed) return false;
    // The zeroed family means unspecified, so both IPv4 and IPv6 addresses are tried.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(parsed->host.c_str(), std::to_string(parsed->port).c_str(), &hints, &addresses) != 0) return false;
    bool reachable = false;
    for (const addrinfo* a = addresses; a != nullptr && !reachable; a = a->ai_next) {
        reachable = connectsWithin(*a, kConnectTimeoutMs);
    }
    ::freeaddrinfo(addresses);
    return reachable;
}

}  // namespace platform::net
