/*
 * Lets one thread wait for a sign-in outcome that another reports, matched by state. expect must
 * come before report, since an outcome that no wait matches is not kept; waitFor or forget then
 * removes the wait.
 */
#include "web/SignInReturns.h"

namespace velt::web {

SignInReturns::Ticket SignInReturns::expect(const std::string& state) {
    std::lock_guard lock(m_mutex);
    m_waits.emplace(m_next, Wait{state, std::nullopt});
    return m_next++;
}

void SignInReturns::report(const std::string& state, const platform::foundation::Status& outcome) {
    {
        std::lock_guard lock(m_mutex);
        for (auto& [ticket, wait] : m_waits) {
            // The first outcome stands, and several waits with one state all receive it.
            if (wait.state == state && !wait.outcome) wait.outcome = outcome;
        }
    }
    m_reported.notify_all();
}

std::optional<platform::foundation::Status> SignInReturns::waitFor(Ticket ticket, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const auto found = m_waits.find(ticket);
    if (found == m_waits.end()) return std::nullopt;
    // An outcome reported before this call returns at once.
    m_reported.wait_for(lock, timeout, [&] { return found->second.outcome.has_value(); });
    auto outcome = std::move(found->second.outcome);
    m_waits.erase(found);
    return outcome;
}

void SignInReturns::forget(Ticket ticket) {
    std::lock_guard lock(m_mutex);
    m_waits.erase(ticket);
}

}  // namespace velt::web
