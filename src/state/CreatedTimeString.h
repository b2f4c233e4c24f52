#pragma once

#include <string>

#include "platform/foundation/Clock.h"

// The modified text of a file row. Every storage writes its dates with modifiedDateText, in UTC on the
// 24-hour clock, and every row reads them back with createdTimeString against the current time, so
// the age is right whatever the device's zone or the hour of the day.

// "yyyy-MM-dd HH:mm:ss" in UTC.
std::string modifiedDateText(platform::foundation::WallTime date);
// A service's ISO 8601 time (SkyDrive's "updated_time", with its own offset) as modifiedDateText;
// empty when it cannot be read.
std::string modifiedDateTextFromIso8601(const std::string& serviceTime);

// "Now" under a minute (and for times ahead of now), else "modified N" followed directly by "mins ago",
// "hours ago", " day ago" or " days ago"; empty for ages of 604,800,000 s or more and for a text that
// is not a modifiedDateText.
std::string createdTimeString(const std::string& dateText);
// The same text for a date at hand, without writing it out and reading it back: what a large local
// listing needs once per file; `now` is read once for the whole listing.
std::string createdTimeString(platform::foundation::WallTime date);
std::string createdTimeString(platform::foundation::WallTime date, platform::foundation::WallTime now);
