#pragma once

#include <ctime>

#include <cstdint>
#include <minizip/zip.h>

namespace platform::zip {

// Archive entries carry a local wall-clock time with two-second steps, limited to 1980..2107: a time
// before that span is given its first moment, one after it its last (2107-12-31 23:59:58).
tm_zip dosTimeFromUnix(std::time_t seconds);
std::time_t unixTimeFromDos(std::uint16_t date, std::uint16_t time);

}  // namespace platform::zip
