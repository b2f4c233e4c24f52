#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

namespace velt::web::testing {

// A loopback TCP connection driven byte by byte, as an abusive client would, which no HTTP client
// library allows. Owns its socket.
class RawConnection {
public:
    explicit RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_fd >= 0; }

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void finishSending() { ::shutdown(m_fd, SHUT_WR); }

    // Everything the server sends until it closes, waiting at most `patience` for each part.
    std::string readToEnd(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        std::string received;
        char buffer[16 * 1024];
        for (;;) {
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(patience.count())) <= 0) return received;
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return received;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // True when nothing has arrived and the connection is still open, without waiting.
    bool openAndUnanswered() const {
        char byte;
        const ssize_t got = ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // Waits at most `patience` for the server to close the connection.
    bool closedByServerWithin(std::chrono::milliseconds patience) {
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(patience.count())) <= 0) return false;
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int m_fd;
};

// This process's resident memory, in MiB.
inline double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

}  // namespace velt::web::testing
