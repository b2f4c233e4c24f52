#pragma once

#include <functional>
#include <string>

#include "cloud-emulator/DriveStore.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// The `q` search terms of files.list a file manager sends: "'<id>' in parents", "trashed = false",
// name and mimeType tests (=, !=, contains), time comparisons, combined with and / or / not and
// parentheses. Anything else is refused, as the service refuses what it does not understand.
class DriveQueryFilter {
public:
    using Predicate = std::function<bool(const DriveItem&)>;

    // `resolveId` maps an id in the query ("root") to the stored one.
    static platform::foundation::Result<DriveQueryFilter> parse(const std::string& q,
                                                               std::function<std::string(const std::string&)> resolveId);

    bool matches(const DriveItem& item) const { return !m_predicate || m_predicate(item); }

private:
    explicit DriveQueryFilter(Predicate predicate) : m_predicate(std::move(predicate)) {}
    Predicate m_predicate;
};

}  // namespace cloud_emulator
