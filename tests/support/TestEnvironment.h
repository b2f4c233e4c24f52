#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace velt::testing {

// A fresh world for one test: an application home in a new temporary folder, a virtual clock with
// its main run loop, a new notification centre, empty user defaults and keychain in that home, and the
// device time zone pinned to GMT, all installed as the process's shared ones.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    platform::foundation::RunLoop& loop() { return *m_loop; }
    platform::foundation::VirtualClock& clock() { return *m_clock; }
    platform::foundation::NotificationCenter& center() { return *m_center; }
    platform::foundation::AppHome& home() { return *m_home; }
    platform::foundation::UserDefaults& defaults() { return *m_defaults; }
    platform::foundation::Keychain& keychain() { return *m_keychain; }
    const std::filesystem::path& root() const { return m_root; }

    void runUntilIdle() { m_loop->runUntilIdle(); }
    void advanceBy(double seconds) { m_loop->advanceBy(platform::foundation::Seconds(seconds)); }

private:
    std::filesystem::path m_root;
    std::shared_ptr<platform::foundation::VirtualClock> m_clock;
    std::shared_ptr<platform::foundation::RunLoop> m_loop;
    std::shared_ptr<platform::foundation::NotificationCenter> m_center;
    std::shared_ptr<platform::foundation::AppHome> m_home;
    std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    std::shared_ptr<platform::foundation::Keychain> m_keychain;
};

}  // namespace velt::testing
