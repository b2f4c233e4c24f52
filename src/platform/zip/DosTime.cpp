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
    date.tm_year = static_cast<uInt>(std::min(year, kLastDosYear));
    date.tm_mon = static_cast<uInt>(local.tm_mon);
    date.tm_mday = static_cast<uInt>(local.tm_mday);
    date.tm_hour = static_cast<uInt>(local.tm_hour);
    date.tm_min = static_cast<uInt>(local.tm_min);
    date.tm_sec = static_cast<uInt>(local.tm_sec);
    return date;
}

std::time_t unixTimeFromDos(const tm_unz& date)
{
    std::tm local{};
    local.tm_year = static_cast<int>(date.tm_year) - 1900;
    local.tm_mon = static_cast<int>(date.tm_mon);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace platform::zip
