#pragma once

#include <string>

#include "state/Storage.h"

namespace platform::net {
struct RetryWait;
}

// What a screen says while its work waits on a storage's service before asking again: the seconds,
// and whether the service asked for them or the program holds back on its own after failures.
std::string serviceWaitText(Storage storage, const platform::net::RetryWait& wait);
