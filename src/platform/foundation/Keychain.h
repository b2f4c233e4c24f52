#pragma once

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

private:
    std::filesystem::path fileFor(const std::string& name) const;
    std::filesystem::path m_folder;
};

}  // namespace platform::foundation
