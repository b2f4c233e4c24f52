#pragma once

#include <algorithm>

#include "platform/foundation/UsableCores.h"

namespace platform::zip {

// The threads a zip or unzip uses: the caller's number, else one per core the process may run on, up
// to eight, beyond which the disk, not the processor, sets the pace.
inline unsigned zipWorkerCount(unsigned requested) {
    constexpr unsigned kMaxThreads = 8;
    return requested != 0 ? requested : std::clamp(foundation::usableCores(), 1U, kMaxThreads);
}

}  // namespace platform::zip
