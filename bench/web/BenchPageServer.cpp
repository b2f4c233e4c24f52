// How the page server holds up under the abuse anyone on the machine can send without the token: how
// long the page's own requests take with no load, with 200 connections trickling their heads a byte a
// second, and while 8 connections each send a head of 1,000,000 lines; how much memory those heads take
// and give back; and how long a burst of 1,000 connections takes to be answered in full.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "web/PageServer.h"
#include "web/RequestGuard.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// The report texts spell out 200 connections, 8 heads and 1,000,000 lines, so a change to these
// constants needs the same change there.
constexpr int kSlowConnections = 200;
constexpr int kHugeHeads = 8;
constexpr int kLinesPerHead = 1000000;
constexpr std::size_t kBurst = 1000;
constexpr int kPageRequests = 200;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Reads the kB figure of the VmRSS line; stod skips the blanks before the number and stops at the
// unit, so 20480 kB gives 20 MiB. The figure covers the whole process, in which the server and the
// bench's own clients run together. Without such a line the result is 0.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Returns a connected descriptor that the caller must close, or -1. With blocking false the
// connection may still be under way on return, and the caller has to wait until the socket is
// writable.
int connectTo(int port, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the normal answer of a non-blocking connect, not a failure.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, so the view is moved past what went out until nothing is
// left. On a non-blocking socket a full send buffer counts as failure too, so only short texts
// suit one.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error; the
        // default SIGPIPE would end the whole bench.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads until the server closes or 10 s pass without a byte.
std::string readToEnd(int fd) {
    std::string received;
    char buffer[16 * 1024];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The 10 s start anew with each chunk. A timeout, an error and a close all return what has
        // come so far, so callers judge the result by its status line.
        if (::poll(&readable, 1, 10000) <= 0) return received;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

struct Page {
    int port;
    std::string head;  // GET /app.js as the page sends it, closing after the answer
};

// One request of the page's; its time in ms, or -1 when it was not answered 200.
double timePageRequest(const Page& page) {
    // The clock starts before the connect, so time spent waiting for the server to take the
    // connection counts as well.
    const auto start = Clock::now();
    const int fd = connectTo(page.port, true);
    const bool sent = fd >= 0 && sendAll(fd, page.head);
    const std::string answer = sent ? readToEnd(fd) : std::string();
    if (fd >= 0) ::close(fd);
    return answer.rfind("HTTP/1.1 200", 0) == 0 ? msSince(start) : -1;
}

// True when every request was answered.
bool reportPageRequests(const char* when, const std::vector<double>& times) {
    std::vector<double> answered;
    // The -1 marks are left out before sorting, as they would pull the median down; the count of
    // answered against sent requests still shows them. With 200 answers the p50 is the sorted
    // value at index 100.
    std::copy_if(times.begin(), times.end(), std::back_inserter(answered), [](double ms) { return ms >= 0; });
    std::sort(answered.begin(), answered.end());
    if (answered.empty()) {
        std::printf("bench_page_server: page requests %s: none of %zu answered: FAILED\n", when, times.size());
        return false;
    }
    const bool all = answered.size() == times.size();
    std::printf("bench_page_server: page requests %s: %zu of %zu answered, p50 %.2f ms, max %.2f ms%s\n", when, answered.size(),
                times.size(), answered[answered.size() / 2], answered.back(), all ? "" : ": FAILED");
    return all;
}

// Gives up after three requests in a row are not answered: the page is locked out.
std::vector<double> pageRequests(const Page& page, int count) {
    std::vector<double> times;
    // An answered request sets the count back to 0, so two failures, a success and two more
    // failures do not stop the run. Each unanswered request can cost 10 s, which for 200 of them
    // would be over half an hour.
    for (int i = 0, unanswered = 0; i < count && unanswered < 3; ++i) {
        times.push_back(timePageRequest(page));
        unanswered = times.back() < 0 ? unanswered + 1 : 0;
    }
    return times;
}

// The main thread measures page requests while a second thread feeds the slow connections. These
// connections stay open for the whole measurement, so they hold whatever the server gives a
// connection whose head is not finished.
bool whileSlowConnectionsTrickle(const Page& page) {
    std::vector<int> slow;
    for (int i = 0; i < kSlowConnections; ++i) slow.push_back(connectTo(page.port, true));
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t at = 0; trickling; ++at) {
            // Each round sends one byte on every connection. The head has 41 characters, so from
            // the 41st round on the index stays at 40 and the final blank is repeated: the header
            // line never ends and the head is never complete. A failed send is ignored, since the
            // server may have dropped that connection.
            for (const int fd : slow) sendAll(fd, std::string(1, head[std::min(at, head.size() - 1)]));
            // The second is slept in tenths so that the thread sees the end of the measurement
            // within about 100 ms.
            for (int tenth = 0; tenth < 10 && trickling; ++tenth) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const bool answered = reportPageRequests("with 200 connections sending a byte a second", pageRequests(page, kPageRequests));
    trickling = false;
    // The join must come before the closes, or the thread could write to a descriptor number
    // already closed or used again.
    trickler.join();
    for (const int fd : slow) ::close(fd);
    return answered;
}

bool whileHugeHeadsArrive(const Page& page) {
    std::string block;
    // One block is 10,000 lines of 8 bytes, 80,000 bytes in all. It is sent 100 times per
    // connection, which makes 1,000,000 lines or 8 MB for each head, and it is built before the
    // memory baseline is read so that it does not count as growth.
    for (int i = 0; i < 10000; ++i) block += "X-A: b\r\n";
    const double before = residentMiB();
    std::atomic<double> peak{before};
    std::atomic<int> running{kHugeHeads};
    std::atomic<int> refused{0};
    const auto start = Clock::now();
    std::vector<std::thread> attackers;
    for (int i = 0; i < kHugeHeads; ++i) {
        attackers.emplace_back([&] {
            const int fd = connectTo(page.port, true);
            bool open = sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            // Stops at the first failed send, as the server may refuse the head and close long
            // before the last line.
            for (int sent = 0; open && sent < kLinesPerHead; sent += 10000) open = sendAll(fd, block);
            if (open) sendAll(fd, "\r\n");
            ::shutdown(fd, SHUT_WR);
            // The answer is read even when sending broke off, because a refusal may already be
            // waiting in the socket.
            if (readToEnd(fd).rfind("HTTP/1.1 431", 0) == 0) ++refused;
            ::close(fd);
            // Counted down last, after the answer has been read: the sampler and the page request
            // loop both run until this reaches 0.
            --running;
        });
    }
    std::thread sampler([&] {
        while (running > 0) {
            // Only this thread writes peak, so the separate load and store cannot lose another
            // thread's value.
            peak = std::max(peak.load(), residentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Page requests go on until the last head is dealt with or three have failed in total, not in
    // a row as in pageRequests. The exact comparison with -1.0 works because timePageRequest
    // returns that very value on failure.
    std::vector<double> times;
    while (running > 0 && std::count(times.begin(), times.end(), -1.0) < 3) times.push_back(timePageRequest(page));
    for (auto& attacker : attackers) attacker.join();
    const double allRefusedMs = msSince(start);
    sampler.join();
    const bool answered = reportPageRequests("while 8 heads of 1,000,000 lines arrive", times);
    const bool allRefused = refused.load() == kHugeHeads;
    std::printf("bench_page_server: 8 heads of 1,000,000 lines: %d answered 431 in %.0f ms; resident %.0f MiB before, peak %.0f MiB, %.0f MiB after%s\n",
                refused.load(), allRefusedMs, before, peak.load(), residentMiB(), allRefused ? "" : ": FAILED");
    return answered && allRefused;
}

// Drives all connections from one thread with poll. Each index stands for one connection across
// fds, sent, answers and answeredAt: it first waits to be writable, sends the head once, then
// reads until the server closes. An answeredAt of -1 means it is still going on.
bool burst(const Page& page) {
    std::vector<int> fds;
    std::vector<bool> sent(kBurst, false);
    std::vector<std::string> answers(kBurst);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBurst; ++i) fds.push_back(connectTo(page.port, false));
    std::vector<double> answeredAt(kBurst, -1);
    for (;;) {
        std::vector<pollfd> waiting;
        // Maps a poll slot back to its connection, as finished ones are left out of the list: once
        // connections 0 and 1 are done, slot 0 is connection 2.
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < kBurst; ++i) {
            if (fds[i] < 0 || answeredAt[i] >= 0) continue;
            waiting.push_back({fds[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
            which.push_back(i);
        }
        // The 60 s limit applies to a wait in which nothing happens on any connection, not to the
        // burst as a whole.
        if (waiting.empty() || ::poll(waiting.data(), waiting.size(), 60000) <= 0) break;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            const std::size_t i = which[k];
            // poll also reports errors and hang-ups that were not asked for, so a failed connect
            // gets past this line and shows up as a failed send.
            if (waiting[k].revents == 0) continue;
            if (!sent[i]) {
                sent[i] = true;
                // Any value from 0 up takes the connection out of the waiting list. Its answer
                // stays empty, so it is not counted as answered below.
                if (!sendAll(fds[i], page.head)) answeredAt[i] = 0;
                continue;
            }
            char buffer[8192];
            // One read per wake-up is enough, since poll reports the socket again while bytes
            // remain.
            const ssize_t got = ::recv(fds[i], buffer, sizeof buffer, 0);
            if (got > 0) answers[i].append(buffer, static_cast<std::size_t>(got));
            // The time is taken at the close, when the answer is complete, not at its first byte.
            // EAGAIN only means nothing to read yet, so the connection stays in the list.
            if (got == 0 || (got < 0 && errno != EAGAIN)) answeredAt[i] = msSince(start);
        }
    }
    std::size_t answered = 0;
    double slowest = 0;
    for (std::size_t i = 0; i < kBurst; ++i) {
        if (answers[i].rfind("HTTP/1.1 200", 0) == 0) {
            ++answered;
            slowest = std::max(slowest, answeredAt[i]);
        }
        if (fds[i] >= 0) ::close(fds[i]);
    }
    std::printf("bench_page_server: burst of %zu connections: %zu answered 200, the last after %.0f ms%s\n", kBurst, answered, slowest,
                answered == kBurst ? "" : ": FAILED");
    return answered == kBurst;
}

}  // namespace

int main() {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Both ends of each connection are descriptors of this process, so the burst alone needs about
    // 2,000. A soft limit of 1,024 under a high hard limit becomes 4,000, one of 8,192 stays, and
    // a hard limit of 2,048 caps it there.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4 * kBurst));
    ::setrlimit(RLIMIT_NOFILE, &files);

    const auto home = std::filesystem::temp_directory_path() / ("bench-page-server-" + std::to_string(::getpid()));
    foundation::AppHome::setCurrent(std::make_shared<foundation::AppHome>(home));
    if (auto prepared = foundation::AppHome::current().prepare(); !prepared) {
        std::fprintf(stderr, "bench_page_server: %s\n", prepared.error().message.c_str());
        return 1;
    }
    foundation::RunLoop::setMain(std::make_shared<foundation::RunLoop>(std::make_shared<foundation::RealClock>()));
    ui::Device::setProfile(ui::DeviceProfile::iPad());
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    window->addSubview(std::make_shared<ui::Label>(ui::Rect{10, 30, 300, 20}));

    velt::web::PageServer server;
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "bench_page_server: %s\n", started.error().message.c_str());
        return 1;
    }
    // The Connection: close line matters to the timing: readToEnd and burst take the server's
    // close as the end of the answer, and a connection kept open would add the 10 s timeout.
    const Page page{server.port(), "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                       "\r\nCookie: " + velt::web::RequestGuard::cookieName(server.port()) + "=" + server.token() + "\r\nConnection: close\r\n\r\n"};
    // Every step runs, failed or not, so that each prints its row.
    bool ok = reportPageRequests("with no load", pageRequests(page, kPageRequests));
    // The call stands left of && because the operator would skip it once ok is false.
    ok = whileSlowConnectionsTrickle(page) && ok;
    ok = whileHugeHeadsArrive(page) && ok;
    ok = burst(page) && ok;
    server.stop();
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
