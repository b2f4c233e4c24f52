/*
 * Converts the service's text times to seconds and back, and names the item types. Reading folds
 * the zone offset into the number, so writing needs no zone and puts +0000 on every result. A time
 * read from "+02:00" therefore comes back as the same moment in UTC, without its fraction.
 */
#include "platform/clouds/live/LiveListedItem.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace platform::clouds::live {

std::string_view liveTypeName(LiveItemType type) {
    switch (type) {
        case LiveItemType::Folder: return "folder";
        case LiveItemType::Album: return "album";
        case LiveItemType::Photo: return "photo";
        case LiveItemType::Video: return "video";
        case LiveItemType::Audio: return "audio";
        case LiveItemType::File: break;
    }
    // A value outside the enum also ends here, so the result is never empty.
    return "file";
}

std::string LiveListedItem::updatedTime() const {
    return updatedSeconds ? liveTimestampOf(*updatedSeconds) : std::string();
}

std::optional<std::int64_t> liveSeconds(std::string_view rfc3339) {
    std::tm parts{};
    int consumed = 0;
    const std::string text(rfc3339);
    // %n stores how many characters were read and is not counted in the result, so six means every
    // field through the seconds was filled.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6)
        return std::nullopt;
    std::size_t at = static_cast<std::size_t>(consumed);
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));) ++at;
    long offsetSeconds = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int hours = 0, minutes = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &hours, &minutes) != 2) return std::nullopt;
        // 11:00:02+02:00 gives 7200 here; taking that off leaves 09:00:02 UTC.
        offsetSeconds = (hours * 3600L + minutes * 60L) * (text[at] == '+' ? 1 : -1);
    } else if (at >= text.size() || (text[at] != 'Z' && text[at] != 'z')) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm takes the fields as UTC, where mktime would apply the machine's own zone.
    return static_cast<std::int64_t>(timegm(&parts)) - offsetSeconds;
}

std::string liveTimestampOf(std::int64_t seconds) {
    const auto utcSeconds = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&utcSeconds, &utc);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S+0000", &utc);
    return out;
}

}  // namespace platform::clouds::live
