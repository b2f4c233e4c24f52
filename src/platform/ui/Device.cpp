/*
 * Holds the one simulated device and announces its turns. Begin and end calls are counted, and
 * orientation changes are always recorded but posted only while the count is above zero.
 */
#include "platform/ui/Device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace platform::ui {

std::optional<DeviceProfile> DeviceProfile::named(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "ipad") return iPad();
    if (lower == "iphone") return iPhone();
    if (lower == "iphone5") return iPhone5();
    return std::nullopt;
}

Device& Device::current() {
    static Device device{DeviceProfile::iPad()};
    return device;
}

void Device::setProfile(DeviceProfile profile) {
    // Changed in place, so references from current() stay valid; the count restarts, and observers
    // must begin again.
    Device& device = current();
    device.m_profile = std::move(profile);
    device.m_generating = 0;
}

bool Device::systemVersionAtLeast(double version) const {
    // Parsing stops at the second dot: "6.1.3" reads as 6.1.
    return std::strtod(m_profile.systemVersion.c_str(), nullptr) >= version;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    // Only the call that raises the count from zero schedules a first reading.
    if (m_generating++ > 0) return;
    foundation::RunLoop::main().post(
        [] {
            // Checked again on delivery, since generating may have ended in between.
            if (current().isGeneratingDeviceOrientationNotifications()) {
                foundation::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
            }
        },
        "first orientation reading");
}

void Device::endGeneratingDeviceOrientationNotifications() {
    // Surplus end calls leave the count at zero.
    if (m_generating > 0) --m_generating;
}

void Device::setOrientation(DeviceOrientation orientation) {
    if (m_profile.orientation == orientation) return;
    m_profile.orientation = orientation;
    if (isGeneratingDeviceOrientationNotifications()) {
        foundation::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
    }
}

}  // namespace platform::ui
