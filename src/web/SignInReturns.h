#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace velt::web {

// How the sign-in returns that reached the page server ended, by their state: the main loop reports
// each outcome, and the landing page that handed the return over waits for it on its server thread,
// so that it tells the person what really happened.
class SignInReturns {
public:
    using Ticket = std::uint64_t;

    // Before the return is handed over, so that no outcome is missed.
    Ticket expect(const std::string& state);
    // From the main loop: ends every wait on `state`.
    void report(const std::string& state, const platform::foundation::Status& outcome);
    // The outcome, or none when it did not come within `timeout`; the ticket is used up either way.
    std::optional<platform::foundation::Status> waitFor(Ticket ticket, std::chrono::milliseconds timeout);
    void forget(Ticket ticket);

private:
    struct Wait {
        std::string state;
        std::optional<platform::foundation::Status> outcome;
    };

    std::mutex m_mutex;
    std::condition_variable m_reported;
    std::map<Ticket, Wait> m_waits;
    Ticket m_next = 1;
};

}  // namespace velt::web
