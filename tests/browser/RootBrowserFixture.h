#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/AppProtocols.h"
#include "browser/RightViewController.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTestFixture.h"

namespace velt::testing {

// A root browser on its own navigation stack as the key window's root, the clouds emulated, the
// network reported reachable, and the storage mode chosen by the test before show().
class RootBrowserFixture : public AppTestFixture {
protected:
    // The container's preview service as far as a test needs it: what it would show, read at the
    // moment it is asked, from where the real service looks.
    struct PreviewSpy : PushPage {
        struct Shown {
            std::string name;
            std::filesystem::path path;
            std::string content;
        };
        void pushForQuickLook() override;
        std::vector<Shown> shown;
    };

    explicit RootBrowserFixture(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad());
    ~RootBrowserFixture() override;

    // Puts the screen on the window (it loads and appears) and runs the loop until idle.
    void show(const std::string& storageMode = "fromLocalDevice");
    // A SkyDrive sign-in as the state object keeps it after the container's sign-in.
    void signInToSkyDrive();
    // Stores an item in the emulated Drive through a client of the test's own; returns its id.
    std::string insertDriveItem(const std::string& title, bool folder, const std::string& content = {},
                                const std::string& parentId = "root");
    // Removes an item of the emulated Drive, as another device of the person's would.
    void removeDriveItem(const std::string& identifier);
    // The titles of the items the emulated Drive holds in a folder, sorted.
    std::vector<std::string> driveTitlesIn(const std::string& parentId);
    // Drive sends its bearer token only over HTTPS or to a loopback address, so the Drive calls of
    // these tests reach the emulator under a loopback base.
    void pointDriveAtLoopback();
    std::string defaultString(const char* key) { return env.defaults().stringForKey(key); }
    // The folder list screen on top of the stack (the root until a folder is opened).
    std::shared_ptr<FolderListScreen> shown() const;
    // The name label of each row of the screen on top, in order ("" for an empty row): a row reads as
    // its name and its size text together, which is what ui() verbs take (rowTitle gives that text
    // for a name).
    std::vector<std::string> rowNames() const;
    std::string rowTitle(const std::string& name) const;
    std::shared_ptr<platform::ui::TableViewCell> rowCell(int row) const;

    // An archive written entry by entry, so that a test can give an entry any name at all.
    static void craftArchive(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

    std::shared_ptr<PreviewSpy> previews = std::make_shared<PreviewSpy>();

    std::shared_ptr<RightViewController> screen;
    std::shared_ptr<platform::ui::NavigationController> nav;
};

}  // namespace velt::testing
