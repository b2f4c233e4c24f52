#include "platform/zip/DosTime.h"

#include <algorithm>

namespace platform::zip {

namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

}  // namespace

tm_zip dosTimeFromUnix(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    tm_zip date{};
    const int year = local.tm_year + 1900;
    if (year < kFirstDosYear) {
        date.tm_year = kFirstDosYear;
        date.tm_mday = 1;
        return date;
    }
    // Past the last time it holds, the field says that time, as the other writers put it (7-Zip,
    // bsdtar): a month and day kept in another year would name a day that never was the file's.
    if (year > kLastDosYear) {
        date.tm_year = kLastDosYear;
        date.tm_mon = 11;
        date.tm_mday = 31;
        date.tm_hour = 23;
        date.tm_min = 59;
        date.tm_sec = 58;
        return date;
    }
    date.tm_year = static_cast<uInt>(year);
    date.tm_mon = static_cast<uInt>(local.tm_mon);
    date.tm_mday = static_cast<uInt>(local.tm_mday);
    date.tm_hour = static_cast<uInt>(local.tm_hour);
    date.tm_min = static_cast<uInt>(local.tm_min);
    date.tm_sec = static_cast<uInt>(local.tm_sec);
    return date;
}

std::time_t unixTimeFromDos(std::uint16_t date, std::uint16_t time)
{
    std::tm local{};
    local.tm_year = kFirstDosYear + (date >> 9) - 1900;
    // An unset date (all zeros, as some writers leave it) reads as the eve of 1980, as other tools
    // read it, not as a month before.
    local.tm_mon = std::max(1, (date >> 5) & 0xf) - 1;
    local.tm_mday = date & 0x1f;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3f;
    local.tm_sec = 2 * (time & 0x1f);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace platform::zip
