#pragma once

#include <algorithm>
#include <thread>

namespace platform::zip {

// The threads a zip or unzip uses: the caller's number, else one per core up to eight, beyond which
// the disk, not the processor, sets the pace.
inline unsigned zipWorkerCount(unsigned requested) {
    constexpr unsigned kMaxThreads = 8;
    return requested != 0 ? requested : std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
}

}  // namespace platform::zip
