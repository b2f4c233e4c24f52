#pragma once

#include <string>

#include "platform/foundation/Clock.h"

// Camera photos are named after the local time they were taken, to the second: "photo" +
// "yyyyMMddHHmmss"; a clash within that second adds " 2", " 3" and so on, so no photo is ever lost.
std::string cameraPhotoStem(platform::foundation::WallTime taken);
// The n-th candidate name (n from 1): "<stem>.png", then "<stem> 2.png", ...
std::string cameraPhotoName(const std::string& stem, int n);
