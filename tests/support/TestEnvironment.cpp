#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/DateFormatter.h"

namespace velt::testing {

namespace fs = std::filesystem;
using namespace platform::foundation;

namespace {
fs::path makeTemporaryRoot() {
    std::string pattern = (fs::temp_directory_path() / "velt-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
    return pattern;
}
}  // namespace

TestEnvironment::TestEnvironment()
    : m_root(makeTemporaryRoot()),
      m_clock(std::make_shared<VirtualClock>()),
      m_loop(std::make_shared<RunLoop>(m_clock)),
      m_center(std::make_shared<NotificationCenter>()),
      m_home(std::make_shared<AppHome>(m_root / "home")) {
    RunLoop::setMain(m_loop);
    NotificationCenter::setDefaultCenter(m_center);
    AppHome::setCurrent(m_home);
    EXPECT_TRUE(m_home->prepare().ok());
    m_defaults = std::make_shared<UserDefaults>(m_home->preferences() / UserDefaults::kFileName);
    m_keychain = std::make_shared<Keychain>(m_home->keychain());
    UserDefaults::setStandard(m_defaults);
    Keychain::setShared(m_keychain);
    EXPECT_TRUE(DateFormatter::setDeviceTimeZone("GMT").ok());
}

TestEnvironment::~TestEnvironment() {
    RunLoop::setMain(nullptr);
    NotificationCenter::setDefaultCenter(nullptr);
    AppHome::setCurrent(nullptr);
    UserDefaults::setStandard(nullptr);
    Keychain::setShared(nullptr);
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

}  // namespace velt::testing
