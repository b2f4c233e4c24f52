#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Error.h"

namespace platform::foundation {

// Named secret items (OAuth tokens), one file each under Library/Keychain/ with mode 0600, written
// atomically. Item contents are never logged.
class Keychain {
public:
    explicit Keychain(std::filesystem::path folder);
    static Keychain& shared();  // under AppHome::current().keychain()
    static void setShared(std::shared_ptr<Keychain> keychain);

    Status setItem(const std::string& name, const std::string& data);
    // None for a missing or unreadable item.
    std::optional<std::string> item(const std::string& name) const;
    Status removeItem(const std::string& name);

    // Counts every store and removal of any item, and every change of the shared keychain, in this
    // process: what was read of an item stays true while the count stays. No other process writes the
    // items, as none shares the home while this program holds it.
    static std::uint64_t changeCount();

private:
    std::filesystem::path fileFor(const std::string& name) const;
    std::filesystem::path m_folder;
};

}  // namespace platform::foundation
