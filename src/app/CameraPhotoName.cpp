/*
 * Turns the time a photo was taken into a stem, and a stem with a number into a file name.
 */
#include "app/CameraPhotoName.h"

#include "platform/foundation/DateFormatter.h"

std::string cameraPhotoStem(platform::foundation::WallTime taken) {
    const platform::foundation::DateFormatter formatter("yyyyMMddHHmmss", platform::foundation::DateFormatter::deviceTimeZone());
    return "photo" + formatter.stringFromDate(taken);
}

std::string cameraPhotoName(const std::string& stem, int n) {
    // An n of 0 or less gives the plain name too.
    return n <= 1 ? stem + ".png" : stem + " " + std::to_string(n) + ".png";
}
