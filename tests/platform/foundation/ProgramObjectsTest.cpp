/*
 * Checks in which order ProgramObjects lets go of what it holds. Each test builds one over a
 * temporary home with a virtual clock, hands it work and calls shutDown. The results are read from
 * a shared log, from the loop and from the preferences file. ScreenLike is the probe: its
 * destructor uses the global centre and defaults, so it shows whether they were still in place.
 */
#include "platform/foundation/ProgramObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::foundation;

// A screen as the loop may hold it at the end: its destructor unregisters from the centre and writes
// a default, so both must still be the program's own when it goes.
struct ScreenLike {
    // Registers with the default centre, so a ProgramObjects must exist before a screen is made.
    ScreenLike(std::vector<std::string>& log, NotificationCenter& expectedCenter)
        : log(log), expectedCenter(expectedCenter),
          token(NotificationCenter::defaultCenter().observe("reload", [](const Notification&) {})) {}
    // This body runs before the members are destroyed, so the token is still registered here; its
    // own release follows and needs the centre as well.
    ~ScreenLike() {
        log.push_back(&NotificationCenter::defaultCenter() == &expectedCenter ? "screen gone, centre alive"
                                                                              : "screen gone after the centre");
        UserDefaults::standardUserDefaults().setString("closed", "lastScreen");
    }
    std::vector<std::string>& log;
    NotificationCenter& expectedCenter;
    ObserverToken token;
};

class ProgramObjectsTest : public ::testing::Test {
protected:
    ProgramObjectsTest() {
        // mkdtemp writes the chosen letters over the six X's, so it needs a writable string, which
        // then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "velt-program-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
        root = pattern;
        home = std::make_shared<AppHome>(root);
        EXPECT_TRUE(home->prepare().ok());
    }
    // The error_code form keeps a failed cleanup from throwing out of a destructor.
    ~ProgramObjectsTest() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    std::shared_ptr<AppHome> home;
};

TEST_F(ProgramObjectsTest, TheEndDropsQueuedCallsFirstThenReleasesLayersNewestFirstWhileTheCentreAndDefaultsLive) {
    std::vector<std::string> log;
    {
        ProgramObjects program(home, std::make_shared<VirtualClock>());
        EXPECT_EQ(&RunLoop::main(), &program.loop());
        EXPECT_EQ(&UserDefaults::standardUserDefaults(), &program.defaults());
        program.addLayer("clients", [&] { log.push_back("clients released"); });
        program.addLayer("screens", [&] { log.push_back("screens released"); });
        program.addLayer("page", [&] { log.push_back("page stopped"); });
        auto screen = std::make_shared<ScreenLike>(log, program.center());
        // The queued call holds the screen as its target. After screen.reset() below, the queue is
        // the last owner, so dropping the call destroys the screen; the clock is not advanced, so
        // the 600 seconds never pass.
        program.loop().postDelayed(Seconds(600), screen, [] {}, "screen's delayed call");
        Timer::scheduled(program.loop(), Seconds(600), true, [](Timer&) {}, "screen's timer");
        screen.reset();
        const auto loop = program.sharedLoop();
        program.shutDown();
        EXPECT_TRUE(loop->isShutDown());
        EXPECT_TRUE(loop->pendingTasks().empty());
    }
    // The program itself is destroyed by now too, so exactly four entries show that its destructor
    // does not release the layers a second time.
    EXPECT_EQ(log, (std::vector<std::string>{"screen gone, centre alive", "page stopped", "screens released",
                                             "clients released"}));
    // A new object over the same file finds the value, so what the screen wrote during the
    // shutdown reached the disk. The value comes first in setString, the key second.
    UserDefaults reread(home->preferences() / UserDefaults::kFileName);
    EXPECT_EQ(reread.stringForKey("lastScreen"), "closed");
}

TEST_F(ProgramObjectsTest, AfterTheEndTheLoopTakesNoMoreWorkAndReleasesItAtOnce) {
    ProgramObjects program(home, std::make_shared<VirtualClock>());
    auto loop = program.sharedLoop();
    program.shutDown();
    bool ran = false;
    auto held = std::make_shared<int>(1);
    loop->post([&ran, held] { ran = true; }, "late post");
    // The closure copies held, which would make the count 2 for as long as the loop kept it; 1
    // means it was destroyed before this line.
    EXPECT_EQ(held.use_count(), 1) << "a refused call keeps nothing alive";
    loop->runUntilIdle();
    EXPECT_FALSE(ran);
}

}  // namespace
