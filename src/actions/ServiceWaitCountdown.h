#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "state/Storage.h"

namespace platform::net {
struct RetryWait;
}

// What a screen shows of the waits of its work on a service: the words of the longest wait still
// going (serviceWaitText), said again each second with the seconds left, until every wait heard has
// ended. A request tells its wait as it begins and again, with no length, as it ends at its due time,
// so the wait ending is the one due first; many requests of one run may wait at once. `show` hears
// the words, or nothing once no wait goes on. Owned by the screen; stop() or its end ends the ticking.
class ServiceWaitCountdown {
public:
    using Show = std::function<void(const std::optional<std::string>& words)>;
    explicit ServiceWaitCountdown(Show show) : m_show(std::move(show)) {}
    ~ServiceWaitCountdown() { stop(); }
    ServiceWaitCountdown(const ServiceWaitCountdown&) = delete;
    ServiceWaitCountdown& operator=(const ServiceWaitCountdown&) = delete;

    // A wait of a request on `storage` began, or (with no length) ended.
    void heard(Storage storage, const platform::net::RetryWait& wait);
    // No wait is shown any more (the work ended or was cancelled): `show` is not told.
    void stop();
    bool waiting() const { return !m_going.empty(); }
    // The words shown now, or nothing.
    std::optional<std::string> words() const;

private:
    struct Going {
        Storage storage;
        platform::foundation::MonoTime due;
        bool askedByService;
    };
    void tick();

    Show m_show;
    std::vector<Going> m_going;
    platform::foundation::TaskHandle m_tick;
};
