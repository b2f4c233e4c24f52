/*
 * Installs the process-wide objects for one home folder and clears them when the BenchWorld is
 * destroyed, so only one can be in use at a time.
 */
#include "BenchWorld.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"

namespace velt::bench {

using namespace platform::foundation;

BenchWorld::BenchWorld(const std::filesystem::path& home)
    : m_loop(std::make_shared<RunLoop>(std::make_shared<RealClock>())) {
    RunLoop::setMain(m_loop);
    NotificationCenter::setDefaultCenter(std::make_shared<NotificationCenter>());
    auto appHome = std::make_shared<AppHome>(home);
    AppHome::setCurrent(appHome);
    m_prepared = appHome->prepare();
    Keychain::setShared(std::make_shared<Keychain>(appHome->keychain()));
}

// Clears them in the reverse of the constructor's order, the run loop last.
BenchWorld::~BenchWorld() {
    Keychain::setShared(nullptr);
    AppHome::setCurrent(nullptr);
    NotificationCenter::setDefaultCenter(nullptr);
    RunLoop::setMain(nullptr);
}

}  // namespace velt::bench
