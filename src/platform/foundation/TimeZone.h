#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace platform::foundation {

// A time zone: a fixed offset, or the rules of a zone of the system's time-zone database. Zones are
// read here rather than through the C library so that no process-wide setting (TZ) is ever changed.
class TimeZone {
public:
    // "GMT": the zone of every date the services send.
    static TimeZone utc();
    static TimeZone fixed(int secondsEastOfUtc);
    // "UTC", "GMT" or a database name such as "Europe/Berlin" (from $TZDIR or /usr/share/zoneinfo).
    static Result<TimeZone> named(const std::string& name);
    // The zone of the machine: $TZ when set and known, else /etc/localtime, else GMT.
    static TimeZone system();

    const std::string& name() const { return m_name; }
    int offsetAt(std::int64_t utcSeconds) const;
    int offsetAt(WallTime instant) const;
    // The instant whose wall-clock reading here is `localSeconds` (counted as if it were UTC). A reading
    // skipped by a forward change is taken with the offset before it; a repeated one, at its first instant.
    std::int64_t utcFromLocal(std::int64_t localSeconds) const;

private:
    struct Rules {
        std::vector<std::int64_t> transitions;  // UTC seconds, ascending
        std::vector<int> offsetAfter;           // offset in force from each transition on
        int offsetBefore = 0;
    };
    TimeZone(std::string name, std::shared_ptr<const Rules> rules)
        : m_name(std::move(name)), m_rules(std::move(rules)) {}
    static Result<std::shared_ptr<const Rules>> loadRules(const std::string& path);

    std::string m_name;
    std::shared_ptr<const Rules> m_rules;
};

}  // namespace platform::foundation
