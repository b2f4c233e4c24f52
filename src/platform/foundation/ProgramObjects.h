#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace platform::foundation {

// The program-wide objects of one run, owned here and released in one fixed order, so that nothing
// outlives what it uses: the run loop, notification centre, application home, user defaults and
// keychain, plus what the layers above hand over (the page server, the application and its screens,
// the cloud clients). Installed as the objects the shared accessors return for as long as it lives;
// whoever starts the run (the program's entry, a test fixture) keeps it alive until the run ends.
class ProgramObjects {
public:
    // `home` must be prepared; the defaults and keychain are read from it.
    ProgramObjects(std::shared_ptr<AppHome> home, std::shared_ptr<Clock> clock);
    ~ProgramObjects();
    ProgramObjects(const ProgramObjects&) = delete;
    ProgramObjects& operator=(const ProgramObjects&) = delete;

    RunLoop& loop() { return *m_loop; }
    const std::shared_ptr<RunLoop>& sharedLoop() const { return m_loop; }
    NotificationCenter& center() { return *m_center; }
    AppHome& home() { return *m_home; }
    UserDefaults& defaults() { return *m_defaults; }
    Keychain& keychain() { return *m_keychain; }

    // What the layers above own (the page server, the screens, the clients): released after the loop
    // has dropped its queued calls, newest first, while the centre, defaults and keychain still exist.
    // A thread of the page waiting on the loop is answered at once by then: its call was dropped.
    void addLayer(std::string name, std::function<void()> release);

    // The ordered end: the loop shut down, layers released, then the defaults, keychain, centre, loop
    // and home, each uninstalled from its accessor. A second call does nothing.
    void shutDown();

private:
    struct Layer {
        std::string name;
        std::function<void()> release;
    };

    std::shared_ptr<AppHome> m_home;
    std::shared_ptr<RunLoop> m_loop;
    std::shared_ptr<NotificationCenter> m_center;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<Keychain> m_keychain;
    std::vector<Layer> m_layers;
    bool m_shutDown = false;
};

}  // namespace platform::foundation
