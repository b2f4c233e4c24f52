#pragma once

#include <filesystem>
#include <cstddef>
#include <memory>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramObjects.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace velt::testing {

// A fresh world for one test: an application home in a new temporary folder, a virtual clock with
// its main run loop, a new notification centre, empty user defaults and keychain in that home, and the
// device time zone pinned to GMT, all installed as the process's shared ones and ended in the
// program's own order. With VELT_WIRE_CHECK=1, the test fails at its end if any emulated service served
// a destroying request (a delete, an upload over a file) without the version condition the service
// offers for it.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    platform::foundation::RunLoop& loop() { return m_program->loop(); }
    platform::foundation::VirtualClock& clock() { return *m_clock; }
    platform::foundation::NotificationCenter& center() { return m_program->center(); }
    platform::foundation::AppHome& home() { return m_program->home(); }
    platform::foundation::UserDefaults& defaults() { return m_program->defaults(); }
    platform::foundation::Keychain& keychain() { return m_program->keychain(); }
    platform::foundation::ProgramObjects& program() { return *m_program; }
    const std::filesystem::path& root() const { return m_root; }

    void runUntilIdle() { loop().runUntilIdle(); }
    void advanceBy(double seconds) { loop().advanceBy(platform::foundation::Seconds(seconds)); }

    // Ends this run as the program does when stopped, then starts a new one on the same home, as a
    // person starting Velt Files again would: what the stopped run left unfinished in the home swept away,
    // new loop, centre, defaults and keychain read from disk.
    void restart();

private:
    void start();

    std::filesystem::path m_root;
    // The emulated services' destroying requests sent without a version condition before this test.
    std::size_t m_unconditionedBefore = 0;
    std::shared_ptr<platform::foundation::VirtualClock> m_clock;
    std::unique_ptr<platform::foundation::ProgramObjects> m_program;
};

}  // namespace velt::testing
