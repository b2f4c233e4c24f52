/*
 * Builds, restarts and tears down the world of one test, all of it under a single temporary root.
 * The constructor and restart() both go through start(), which makes the program objects over the
 * home folder. The root and the virtual clock outlive a restart, so files and elapsed time carry
 * over to the next run.
 */
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cloud-emulator/CloudEmulator.h"
#include "platform/foundation/DateFormatter.h"
#include "support/OtherProgram.h"

namespace velt::testing {

namespace fs = std::filesystem;
using namespace platform::foundation;

namespace {
// Asked for by the test binaries that pass with it, or for a whole run (VELT_WIRE_CHECK=1).
bool wireChecked() {
    const char* on = std::getenv("VELT_WIRE_CHECK");
    return on != nullptr && std::string(on) == "1";
}

fs::path makeTemporaryRoot() {
    std::string pattern = (fs::temp_directory_path() / "velt-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so the string returned names the
    // folder made.
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
    return pattern;
}
}  // namespace

TestEnvironment::TestEnvironment()
    : m_root(makeTemporaryRoot()), m_unconditionedBefore(cloud_emulator::CloudEmulator::unconditionedInProcess().size()) {
    start();
    EXPECT_TRUE(DateFormatter::setDeviceTimeZone("GMT").ok());
}

void TestEnvironment::start() {
    auto home = std::make_shared<AppHome>(m_root / "home");
    EXPECT_TRUE(home->prepare().ok());
    if (!m_clock) m_clock = std::make_shared<VirtualClock>();
    m_program = std::make_unique<ProgramObjects>(home, m_clock);
}

void TestEnvironment::restart() {
    // Assigning in start() alone would build the new objects while the old ones still lived.
    m_program.reset();
    // As the program's start does, before anything reads the home.
    const AppHome home(m_root / "home");
    home.sweepTemporaryFolder();
    home.sweepUnfinishedFiles();
    start();
}

TestEnvironment::~TestEnvironment() {
    m_program.reset();
    const auto unconditioned = cloud_emulator::CloudEmulator::unconditionedInProcess();
    // With 3 requests counted before the test and 5 now, entries 3 and 4 are reported.
    for (std::size_t i = m_unconditionedBefore; wireChecked() && i < unconditioned.size(); ++i)
        ADD_FAILURE() << "A destroying request without the version condition the service offers: " << unconditioned[i];
    const OtherProgram cleanUp;
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

}  // namespace velt::testing
