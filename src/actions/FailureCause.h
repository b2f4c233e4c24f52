#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "state/DeviceFaultText.h"

// Why a request failed, in words a person may read, told from the error's kind in this one place: the
// requests' own refusals in their own words, anything else as errorCause tells it (a fault of this
// device's files by its errno, a service's reason as far as it is safe to show). Never a path of this
// device: those messages are for the log.

// The cause as a sentence; empty when nothing can be said beyond the screen's own words.
std::string failureCause(const platform::foundation::Error& error);
// The screen's own `words` with the cause on a line of its own after them.
std::string withCause(const std::string& words, const std::optional<platform::foundation::Error>& error);
// The cause as it goes after a colon: "the device is full", a service's words as they came.
std::string causeClause(const platform::foundation::Error& error);
// One step on one item that failed, and why: "The folder "In" could not be made: the device is full."
// `subject` names the item as the person sees it ("The folder \"In\"", "\"a.txt\"").
std::string stepFailedText(std::string_view subject, std::string_view notDone, const platform::foundation::Error& error);
