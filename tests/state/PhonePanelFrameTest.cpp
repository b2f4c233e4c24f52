#include <gtest/gtest.h>

#include <memory>

#include "state/AppDelegate.h"
#include "state/PhonePanelFrame.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

namespace {

namespace ui = platform::ui;

// The panel over a list that starts under the navigation bar (64 points down) and reaches the screen's
// foot, with the tab bar over the list's foot as the container lays it out.
struct Screen {
    const char* name;
    ui::DeviceProfile profile;
    double screenHeight;
};

class PhonePanelFrameTest : public ::testing::TestWithParam<Screen> {
protected:
    PhonePanelFrameTest() {
        ui::Device::setProfile(GetParam().profile);
        ui::Application::reset();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        list = std::make_shared<ui::View>(ui::Rect{0, 64, 320, height - 64});
        window->addSubview(list);
        tabBar = std::make_shared<ui::TabBar>();
        tabBar->setFrame({0, height - 49, 320, 49});
        window->addSubview(tabBar);
        AppDelegate::shared().setIPhoneDeviceTabBar(tabBar);
    }
    ~PhonePanelFrameTest() override {
        AppDelegate::shared().setIPhoneDeviceTabBar(nullptr);
        ui::Application::reset();
    }

    velt::testing::TestEnvironment env;
    const double height = GetParam().screenHeight;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> list;
    std::shared_ptr<ui::TabBar> tabBar;
};

TEST_P(PhonePanelFrameTest, ThePanelLiesWhollyAboveTheTabBarAndInsideTheList) {
    const ui::Rect panel = phonePanelFrame(*list);
    const ui::Rect inWindow = list->convertRectToWindow(panel);
    EXPECT_EQ(panel.width, 299);
    EXPECT_DOUBLE_EQ(panel.x, (320 - 299) / 2.0) << "as far from the right edge as from the left";
    EXPECT_GE(panel.y, 0);
    EXPECT_LE(inWindow.maxY(), height - 49) << "the panel's foot lies above the tab bar";
    EXPECT_EQ(panel.y, 60) << "both screens leave the panel its usual place under the search bar";
    EXPECT_GE(panel.height, 240) << "a bar, four rows and the footer";
    if (height > 480) { EXPECT_EQ(panel.height, 347) << "where the room allows, the panel keeps its whole height"; }
}

// The status banner floats over the window just above the tab bar while a copy the panel started goes
// on: the panel's foot, with its buttons, lies above the banner's place whether it shows yet or not.
TEST_P(PhonePanelFrameTest, ThePanelsFootLiesAboveTheStatusBanner) {
    auto banner = std::make_shared<ui::View>(ui::Rect{0, height - 92, 320, 44});
    banner->setHidden(true);
    window->addSubview(banner);
    keepPanelsClearOf(banner);

    const ui::Rect inWindow = list->convertRectToWindow(phonePanelFrame(*list));
    EXPECT_LE(inWindow.maxY(), height - 92) << "the banner covers the panel's foot";
    EXPECT_GE(inWindow.y, 64) << "the panel rose over the navigation bar";
    EXPECT_GE(inWindow.height, 240) << "a bar, four rows and the footer";
}

INSTANTIATE_TEST_SUITE_P(BothPhones, PhonePanelFrameTest,
                         ::testing::Values(Screen{"ThreeAndAHalfInch", ui::DeviceProfile::iPhone(), 480},
                                           Screen{"FourInch", ui::DeviceProfile::iPhone5(), 568}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
