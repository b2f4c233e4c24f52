#pragma once

#include <ctime>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace platform::zip {

// Archive entries carry a local wall-clock time with two-second steps, limited to 1980..2107.
tm_zip dosTimeFromUnix(std::time_t seconds);
std::time_t unixTimeFromDos(const tm_unz& date);

}  // namespace platform::zip
