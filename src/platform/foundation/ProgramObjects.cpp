#include "platform/foundation/ProgramObjects.h"

#include <utility>

namespace platform::foundation {

ProgramObjects::ProgramObjects(std::shared_ptr<AppHome> home, std::shared_ptr<Clock> clock)
    : m_home(std::move(home)),
      m_loop(std::make_shared<RunLoop>(std::move(clock))),
      m_center(std::make_shared<NotificationCenter>()),
      m_defaults(std::make_shared<UserDefaults>(m_home->preferences() / UserDefaults::kFileName)),
      m_keychain(std::make_shared<Keychain>(m_home->keychain())) {
    AppHome::setCurrent(m_home);
    RunLoop::setMain(m_loop);
    NotificationCenter::setDefaultCenter(m_center);
    UserDefaults::setStandard(m_defaults);
    Keychain::setShared(m_keychain);
}

ProgramObjects::~ProgramObjects() { shutDown(); }

void ProgramObjects::addLayer(std::string name, std::function<void()> release) {
    m_layers.push_back({std::move(name), std::move(release)});
}

void ProgramObjects::shutDown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // A delayed call may be the last holder of a screen whose destructor unregisters from the centre
    // or writes a default: dropping the queue now lets it do so while those still exist.
    m_loop->shutDown();
    while (!m_layers.empty()) {
        auto layer = std::move(m_layers.back());
        m_layers.pop_back();
        layer.release();
    }
    UserDefaults::setStandard(nullptr);
    m_defaults.reset();
    Keychain::setShared(nullptr);
    m_keychain.reset();
    NotificationCenter::setDefaultCenter(nullptr);
    m_center.reset();
    RunLoop::setMain(nullptr);
    m_loop.reset();  // joins what still runs in the background
    AppHome::setCurrent(nullptr);
    m_home.reset();
}

}  // namespace platform::foundation
