#pragma once

#include <optional>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Orientation.h"

namespace platform::ui {

enum class UserInterfaceIdiom { Phone, Pad, Unspecified };

// What kind of device the run pretends to be; chosen once per run (a setting) or per test.
struct DeviceProfile {
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Pad;
    Size screenSize{768, 1024};  // portrait
    std::string systemVersion = "6.1";
    DeviceOrientation orientation = DeviceOrientation::Portrait;

    static DeviceProfile iPad() { return {}; }
    static DeviceProfile iPhone() { return {UserInterfaceIdiom::Phone, {320, 480}}; }
    static DeviceProfile iPhone5() { return {UserInterfaceIdiom::Phone, {320, 568}}; }
    // "ipad", "iphone" or "iphone5" (any case); none for other names.
    static std::optional<DeviceProfile> named(const std::string& name);
};

constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class Device {
public:
    static Device& current();
    static void setProfile(DeviceProfile profile);

    const DeviceProfile& profile() const { return m_profile; }
    // Unspecified counts as a phone, as the screens treat anything that is not a pad.
    UserInterfaceIdiom userInterfaceIdiom() const { return m_profile.idiom; }
    bool isPad() const { return m_profile.idiom == UserInterfaceIdiom::Pad; }
    const std::string& systemVersion() const { return m_profile.systemVersion; }
    // Compares the leading number of the version with `major`.
    bool systemVersionAtLeast(double version) const;
    std::string model() const { return isPad() ? "iPad" : "iPhone"; }

    // The screen in portrait, as the main screen's bounds reported it.
    Rect mainScreenBounds() const { return {0, 0, m_profile.screenSize.width, m_profile.screenSize.height}; }

    DeviceOrientation orientation() const { return m_profile.orientation; }
    // The first reading of the sensor arrives as an orientation notification on the next loop turn,
    // so that observers lay themselves out for the orientation the device already has.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return m_generating > 0; }
    // The device turned: records it and posts the orientation notification when generating.
    void setOrientation(DeviceOrientation orientation);

private:
    explicit Device(DeviceProfile profile) : m_profile(std::move(profile)) {}
    DeviceProfile m_profile;
    int m_generating = 0;
};

}  // namespace platform::ui
