#pragma once

#include <memory>
#include <string>

#include "browser/RightViewController.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTestFixture.h"

namespace velt::testing {

// A root browser on its own navigation stack as the key window's root, the clouds emulated, the
// network reported reachable, and the storage mode chosen by the test before show().
class RootBrowserFixture : public AppTestFixture {
protected:
    explicit RootBrowserFixture(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad());
    ~RootBrowserFixture() override;

    // Puts the screen on the window (it loads and appears) and runs the loop until idle.
    void show(const std::string& storageMode = "fromLocalDevice");
    // A SkyDrive sign-in as the state object keeps it after the container's sign-in.
    void signInToSkyDrive();
    // Stores an item in the emulated Drive through a client of the test's own; returns its id.
    std::string insertDriveItem(const std::string& title, bool folder, const std::string& content = {});
    // Drive sends its bearer token only over HTTPS or to a loopback address, so the Drive calls of
    // these tests reach the emulator under a loopback base.
    void pointDriveAtLoopback();
    std::string defaultString(const char* key) { return env.defaults().stringForKey(key); }

    std::shared_ptr<RightViewController> screen;
    std::shared_ptr<platform::ui::NavigationController> nav;
};

}  // namespace velt::testing
