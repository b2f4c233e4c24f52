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
    velt::testing::TestEnvironment env;
};

TEST_P(PhonePanelFrameTest, ThePanelLiesWhollyAboveTheTabBarAndInsideTheList) {
    ui::Device::setProfile(GetParam().profile);
    ui::Application::reset();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    const double height = GetParam().screenHeight;
    auto list = std::make_shared<ui::View>(ui::Rect{0, 64, 320, height - 64});
    window->addSubview(list);
    auto tabBar = std::make_shared<ui::TabBar>();
    tabBar->setFrame({0, height - 49, 320, 49});
    window->addSubview(tabBar);
    AppDelegate::shared().setIPhoneDeviceTabBar(tabBar);

    const ui::Rect panel = phonePanelFrame(*list);
    const ui::Rect inWindow = list->convertRectToWindow(panel);
    EXPECT_EQ(panel.width, 299);
    EXPECT_DOUBLE_EQ(panel.x, (320 - 299) / 2.0) << "as far from the right edge as from the left";
    EXPECT_GE(panel.y, 0);
    EXPECT_LE(inWindow.maxY(), height - 49) << "the panel's foot lies above the tab bar";
    EXPECT_EQ(panel.y, 60) << "both screens leave the panel its usual place under the search bar";
    EXPECT_GE(panel.height, 240) << "a bar, four rows and the footer";
    if (height > 480) { EXPECT_EQ(panel.height, 347) << "where the room allows, the panel keeps its whole height"; }

    AppDelegate::shared().setIPhoneDeviceTabBar(nullptr);
    ui::Application::reset();
}

INSTANTIATE_TEST_SUITE_P(BothPhones, PhonePanelFrameTest,
                         ::testing::Values(Screen{"ThreeAndAHalfInch", ui::DeviceProfile::iPhone(), 480},
                                           Screen{"FourInch", ui::DeviceProfile::iPhone5(), 568}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
