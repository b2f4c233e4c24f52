#include "actions/ServiceWaitCountdown.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "actions/ServiceWaitText.h"
#include "platform/net/HttpTransport.h"

using platform::foundation::RunLoop;
using platform::foundation::Seconds;

namespace {
constexpr auto kPastDue = std::chrono::seconds(3);
}  // namespace

void ServiceWaitCountdown::heard(Storage storage, const platform::net::RetryWait& wait) {
    const auto now = RunLoop::main().clock().monotonicNow();
    if (wait.length.count() > 0) {
        m_going.push_back({storage, now + std::chrono::duration_cast<platform::foundation::MonoTime::duration>(wait.length),
                           wait.askedByService});
    } else if (!m_going.empty()) {
        m_going.erase(std::min_element(m_going.begin(), m_going.end(),
                                       [](const Going& a, const Going& b) { return a.due < b.due; }));
    } else {
        // The end of a wait no longer shown (the countdown was stopped): nothing to say.
        return;
    }
    tick();
}

void ServiceWaitCountdown::stop() {
    m_tick.cancel();
    m_going.clear();
}

std::optional<std::string> ServiceWaitCountdown::words() const {
    if (m_going.empty()) return std::nullopt;
    const auto longest = std::max_element(m_going.begin(), m_going.end(), [](const Going& a, const Going& b) { return a.due < b.due; });
    const Seconds left = std::max(Seconds(0), Seconds(longest->due - RunLoop::main().clock().monotonicNow()));
    // Never "0 s" while the request has not yet gone out again.
    return serviceWaitText(longest->storage, {std::max(left, Seconds(1)), longest->askedByService});
}

void ServiceWaitCountdown::tick() {
    m_tick.cancel();
    // A wait whose request was stopped tells no end: once well past its due time it is over all the same.
    const auto now = RunLoop::main().clock().monotonicNow();
    std::erase_if(m_going, [now](const Going& going) { return now - going.due > kPastDue; });
    const auto shown = words();
    // Through a copy: the owner may stop the countdown as it hears.
    if (const auto show = m_show) show(shown);
    if (!shown) return;
    // On the next whole second left, so the number goes down by one each time.
    const auto longest = std::max_element(m_going.begin(), m_going.end(), [](const Going& a, const Going& b) { return a.due < b.due; });
    const double left = Seconds(longest->due - RunLoop::main().clock().monotonicNow()).count();
    const double untilNext = left > 1 ? left - std::ceil(left - 1) : 1;
    m_tick = RunLoop::main().postDelayed(Seconds(std::max(untilNext, 0.05)), [this] { tick(); }, "service wait countdown");
}
