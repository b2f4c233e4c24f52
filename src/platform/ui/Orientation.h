/*
 * Converts between device and interface orientations and turns the latter into mask bits. The
 * landscape names swap between the two enums while their numbers agree, so convert with the
 * functions here and not by matching names. Each mask bit is 1 shifted by the enum's number, so
 * enum values and mask constants have to change together.
 */
#pragma once

namespace platform::ui {

// The platform's numbering, which screens store and compare as plain numbers (1 portrait, 2 upside
// down, 3 and 4 landscape).
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// Interface landscape-left is device landscape-right: the interface turns against the device.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    // Shares the number 3 with DeviceOrientation::LandscapeLeft, its counterpart in
    // interfaceOrientationFor().
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

namespace orientation_mask {
// Bit 0 stays unused because no interface orientation is numbered 0.
constexpr unsigned kPortrait = 1u << 1;
constexpr unsigned kPortraitUpsideDown = 1u << 2;
constexpr unsigned kLandscapeRight = 1u << 3;
constexpr unsigned kLandscapeLeft = 1u << 4;
constexpr unsigned kLandscape = kLandscapeLeft | kLandscapeRight;
// Works out as 2 | 4 | 24 = 30; without upside down it is 26.
constexpr unsigned kAll = kPortrait | kPortraitUpsideDown | kLandscape;
constexpr unsigned kAllButUpsideDown = kPortrait | kLandscape;
}  // namespace orientation_mask

// LandscapeLeft is 4, so this gives 1 << 4 = 16, the same as kLandscapeLeft.
inline unsigned maskFor(InterfaceOrientation o) { return 1u << static_cast<unsigned>(o); }
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
inline int orientationNumber(InterfaceOrientation o) { return static_cast<int>(o); }

// None (Portrait) for face-up, face-down and unknown, which do not turn the interface.
inline bool interfaceOrientationFor(DeviceOrientation d, InterfaceOrientation& out) {
    switch (d) {
        case DeviceOrientation::Portrait: out = InterfaceOrientation::Portrait; return true;
        case DeviceOrientation::PortraitUpsideDown: out = InterfaceOrientation::PortraitUpsideDown; return true;
        case DeviceOrientation::LandscapeLeft: out = InterfaceOrientation::LandscapeRight; return true;
        case DeviceOrientation::LandscapeRight: out = InterfaceOrientation::LandscapeLeft; return true;
        // Leaves `out` untouched, so a caller can keep its current orientation there.
        default: return false;
    }
}

// The inverse of interfaceOrientationFor(): converting there and back gives the same interface
// orientation.
inline DeviceOrientation deviceOrientationFor(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait: return DeviceOrientation::Portrait;
        case InterfaceOrientation::PortraitUpsideDown: return DeviceOrientation::PortraitUpsideDown;
        case InterfaceOrientation::LandscapeRight: return DeviceOrientation::LandscapeLeft;
        case InterfaceOrientation::LandscapeLeft: return DeviceOrientation::LandscapeRight;
    }
    // Reached only by a number cast to the enum that matches none of its four values.
    return DeviceOrientation::Portrait;
}

}  // namespace platform::ui
