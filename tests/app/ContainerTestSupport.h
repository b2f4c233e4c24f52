#pragma once

#include <memory>
#include <string>

#include "app/ShellClasses.h"
#include "app/ViewController.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "platform/ui/ViewController.h"
#include "support/AppTestFixture.h"

namespace container_testing {

// Stands in for a screen the container builds by class name, so the container is tested on its own.
class StandInScreen : public platform::ui::ViewController {
public:
    StandInScreen(std::string className, std::string nibName) : m_className(std::move(className)), m_nib(std::move(nibName)) {}
    std::string className() const override { return m_className; }
    const std::string& givenNib() const { return m_nib; }

private:
    std::string m_className;
    std::string m_nib;
};

// The application launched on the chosen device with stand-ins for the menus and the root browser.
class ContainerTest : public velt::testing::AppTestFixture {
protected:
    explicit ContainerTest(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad())
        : AppTestFixture(profile) {
        registerShellClasses();
        for (const char* name : {"RightViewController", "LeftViewController", "iPhoneCloudScreen"}) {
            ControllerClasses::registerClass(name, [name](const std::string& nib) {
                return std::make_shared<StandInScreen>(name, nib);
            });
        }
    }

    std::shared_ptr<::ViewController> container() {
        return std::dynamic_pointer_cast<::ViewController>(AppDelegate::shared().objPush());
    }
    std::shared_ptr<platform::ui::ViewController> rightRoot() {
        return container()->rightController()->viewControllers().front();
    }
};

}  // namespace container_testing
