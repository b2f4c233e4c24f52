/*
 * Puts the page server under load and sends it unfinished, oversized and malformed requests, while
 * ordinary requests check that the page is still answered. RawConnection sends text just as it is
 * given, so a head can be stopped halfway or stretched past a limit. Heads built by pageHead ask
 * the server to close, which is what lets a test read until the end. Server and clients share one
 * process here, so the memory and the descriptors of both sides count together.
 */
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "web/PageFixture.h"
#include "web/RawConnection.h"

namespace velt::web::testing {
namespace {

using namespace std::chrono_literals;

// With no line end in the answer the whole of it comes back, and an empty answer stays empty, so a
// connection closed without a reply fails the comparison.
std::string statusLineOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class PageServerAbuseTest : public PageFixture {
protected:
    // The extra lines must each bring their own line end, because the last one added here is the
    // empty line that ends the head.
    std::string pageHead(const std::string& path, const std::string& extraLines = {}) const {
        return "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie() + "\r\nConnection: close\r\n" + extraLines + "\r\n";
    }

    // A failed ASSERT leaves only this helper, and the calling test goes on.
    void expectThePageIsServed() {
        auto page = fromPage("GET", "/app.js");
        ASSERT_TRUE(page) << "the page's request was not answered";
        EXPECT_EQ(page->status, 200);
    }
};

TEST_F(PageServerAbuseTest, AnswersThePageWhileTwoHundredSlowConnectionsStayOpen) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("G"));
    }
    expectThePageIsServed();
    auto tapped = fromPage("POST", "/api/action", nlohmann::json{{"type", "tap"}, {"target", button->objectId()}}.dump());
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->status, 200);
    EXPECT_EQ(label->text(), "Changed");

    // Each trickles on, and the page is still answered while all of them wait for their heads.
    for (auto& connection : slow) ASSERT_TRUE(connection->send("E"));
    expectThePageIsServed();
    // Still open and unanswered means that the page was not served at the cost of dropping these
    // connections.
    for (auto& connection : slow) EXPECT_TRUE(connection->openAndUnanswered());
}

// A short deadline, so that the test sees it pass.
class PageServerHeadDeadlineTest : public PageFixture {
protected:
    PageServerHeadDeadlineTest() : PageFixture(20, 300ms) {}
};

TEST_F(PageServerHeadDeadlineTest, ClosesAConnectionWhoseHeadIsNotCompleteByTheDeadline) {
    RawConnection silent(server->port());
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.closedByServerWithin(20s)) << "a connection that never sends is closed";

    // A byte every 20 ms keeps every single read short, which a per-read timeout would never end.
    RawConnection trickling(server->port());
    ASSERT_TRUE(trickling.connected());
    // The empty line that would end the head is missing, and repeating the text never produces
    // one, so no request is ever complete.
    const std::string head = "GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\n";
    bool closed = false;
    // A failed send counts as closed too, since the server may hang up between two bytes. A
    // thousand passes of up to 20 ms bound the wait at about 20 seconds, far beyond the 300 ms
    // deadline.
    for (std::size_t sent = 0; !closed && sent < 1000; ++sent) {
        closed = !trickling.send(std::string(1, head[sent % head.size()])) || trickling.closedByServerWithin(20ms);
    }
    EXPECT_TRUE(closed);

    // A kept-alive connection is answered, then closed once it idles past the deadline.
    RawConnection keptAlive(server->port());
    // This head does not ask for the connection to be closed, and the answer must not announce it
    // either. The end that readToEnd waits for therefore comes from the idle deadline.
    ASSERT_TRUE(keptAlive.send("GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie() + "\r\n\r\n"));
    const std::string answer = keptAlive.readToEnd();
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos);
}

TEST_F(PageServerAbuseTest, RefusesHeadsOverTheLimitsOrMalformedBeforeAnyCheck) {
    // Builds a given number of header lines with different names. With the page's own three, 97
    // make exactly 100, which is accepted, and 98 make 101, which is refused. The case without the
    // cookie has Host and 100 more, and must get 431 rather than the 403 for a missing cookie.
    const auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "X-Filler-" + std::to_string(i) + ": x\r\n";
        return text;
    };
    // The page's own head has Host, Cookie and Connection.
    const struct {
        const char* what;
        std::string head;
        std::string status;
    } cases[] = {
        {"100 lines", pageHead("/app.js", lines(97)), "HTTP/1.1 200 OK"},
        {"101 lines", pageHead("/app.js", lines(98)), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"101 lines without the cookie", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n" + lines(100) + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"one line of 70 KB", pageHead("/app.js", "X-Big: " + std::string(70 * 1024, 'x') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"an address of 9 KB", pageHead("/" + std::string(9 * 1024, 'a') + ".js"), "HTTP/1.1 414 URI Too Long"},
        {"a malformed line", pageHead("/app.js", "no colon here\r\n"), "HTTP/1.1 400 Bad Request"},
        {"a length and chunks together", pageHead("/app.js", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"a body past the upload limit", "POST /api/picture/1 HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 1000000000\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
    };
    for (const auto& c : cases) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(c.head)) << c.what;
        connection.finishSending();
        EXPECT_EQ(statusLineOf(connection.readToEnd()), c.status) << c.what;
    }
}

TEST_F(PageServerAbuseTest, RefusesEightMillionLineHeadsWithoutHoldingTheirMemory) {
    expectThePageIsServed();
    // Measured after a first request, so what the server sets up to answer one is not counted as
    // growth.
    const double before = residentMiB();
    // 10,000 lines, sent 100 times over each connection.
    std::string block;
    // Each line is 8 bytes, so a block is 80,000 bytes. A hundred blocks make 8 MB and a million
    // lines per connection, and eight connections make 64 MB.
    for (int i = 0; i < 10000; ++i) block += "X-A: b\r\n";
    std::vector<std::string> answers(8);
    std::atomic<int> running{8};
    std::vector<std::thread> attackers;
    for (auto& answer : answers) {
        attackers.emplace_back([&, port = server->port()] {
            RawConnection connection(port);
            // The server may refuse and hang up long before the last block, so a failed send ends
            // the sending and is no error. The answer is read in either case.
            bool open = connection.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
            for (int i = 0; open && i < 100; ++i) open = connection.send(block);
            if (open) connection.send("\r\n");
            connection.finishSending();
            answer = connection.readToEnd();
            // Comes after the answer is stored, as the main thread keeps asking for the page until
            // this count reaches zero.
            --running;
        });
    }
    while (running > 0) expectThePageIsServed();
    for (auto& attacker : attackers) attacker.join();

    for (const auto& answer : answers) EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 431 Request Header Fields Too Large");
    expectThePageIsServed();
    // Read whole, the heads were 64 MB; before the limits the server kept about 875 MB of them.
    EXPECT_LT(residentMiB() - before, 48.0);
}

TEST_F(PageServerAbuseTest, AnswersEveryConnectionOfABurstOfAThousand) {
    constexpr std::size_t kBurst = 1000;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit towards 4000 without passing the hard limit, and never lowers it. With
    // a soft limit of 1024 and a hard one of 4096 it becomes 4000.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4 * kBurst));
    ::setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, 2 * kBurst + 100) << "the test needs descriptors for both ends of every connection";

    struct Client {
        int fd = -1;
        bool sent = false;
        bool done = false;
        std::string answer;
    };
    std::vector<Client> clients(kBurst);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // All connect at once, before any is served.
    for (auto& client : clients) {
        // Non-blocking, so connect returns at once with EINPROGRESS and one thread can start all
        // thousand.
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(client.fd, 0);
        const int connected = ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(connected == 0 || errno == EINPROGRESS);
    }
    const std::string request = pageHead("/app.js");
    std::size_t left = kBurst;
    for (;;) {
        // Both lists are rebuilt in step on each round, so that entry i of one belongs to entry i
        // of the other once finished clients drop out. The pointers hold because clients is never
        // resized.
        std::vector<pollfd> waiting;
        std::vector<Client*> owners;
        for (auto& client : clients) {
            if (client.done) continue;
            waiting.push_back({client.fd, static_cast<short>(client.sent ? POLLIN : POLLOUT), 0});
            owners.push_back(&client);
        }
        if (waiting.empty() || ::poll(waiting.data(), waiting.size(), 20000) <= 0) break;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Client& client = *owners[i];
            if (waiting[i].revents == 0) continue;
            if (!client.sent) {
                // The short request has to go out in one piece, and a partial send counts as a
                // failure. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE
                // that would end the test program.
                client.sent = ::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
                if (!client.sent) {
                    client.done = true;
                    --left;
                }
                continue;
            }
            char buffer[8192];
            const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                client.answer.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EAGAIN) {
                // Zero means the server closed after its answer. EAGAIN means only that nothing is
                // there yet, so that client is polled again.
                client.done = true;
                --left;
            }
        }
    }
    std::size_t answered = 0;
    for (auto& client : clients) {
        answered += statusLineOf(client.answer) == "HTTP/1.1 200 OK" ? 1 : 0;
        ::close(client.fd);
    }
    // Clients left over are ones that hung until poll gave up. A connection that was reset is not
    // among them, but it is missing from the count of 200 answers.
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(answered, kBurst);
}

}  // namespace
}  // namespace velt::web::testing
