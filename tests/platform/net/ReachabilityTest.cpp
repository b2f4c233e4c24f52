/*
 * Checks that Reachability gets its answer by connecting to the API host and keeps it for a few
 * seconds. The fixture points the current CloudSettings at a listening socket on this machine, so
 * closing that socket is enough to make the host unreachable. Settings and override are shared by
 * the whole process, so the destructor puts both back for the tests that follow.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/CloudSettings.h"
#include "support/TestEnvironment.h"

namespace {

using platform::net::CloudSettings;
using platform::net::Reachability;

// A listening socket on 127.0.0.1; the kernel completes connects without an accept.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        // The port was left at 0, so bind picked a free one; it has to be read back before a URL
        // can be built from it.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        // Lets a test close early: the destructor's second close then does nothing.
        m_fd = -1;
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class ReachabilityTest : public ::testing::Test {
protected:
    ReachabilityTest() {
        m_settings->pointAt("http://127.0.0.1:" + std::to_string(m_listener.port()));
        CloudSettings::setCurrent(m_settings);
        Reachability::setOverride(std::nullopt);
    }
    ~ReachabilityTest() override {
        CloudSettings::setCurrent(std::make_shared<CloudSettings>());
        Reachability::setOverride(std::nullopt);
    }

    velt::testing::TestEnvironment m_env;
    Listener m_listener;
    std::shared_ptr<CloudSettings> m_settings = std::make_shared<CloudSettings>();
};

TEST_F(ReachabilityTest, ConnectsToTheApiHostAndKeepsTheAnswerForAFewSeconds) {
    EXPECT_TRUE(Reachability::isReachable());
    m_listener.close();
    // Nothing listens any more, so this yes can only be the kept answer; 6 s later the host is
    // tried again.
    EXPECT_TRUE(Reachability::isReachable());
    m_env.advanceBy(6);
    EXPECT_FALSE(Reachability::isReachable());
}

TEST_F(ReachabilityTest, TheOverrideWinsOverTheCheck) {
    Reachability::setOverride(false);
    EXPECT_FALSE(Reachability::isReachable());
    Reachability::setOverride(std::nullopt);
    EXPECT_TRUE(Reachability::isReachable());
}

}  // namespace
