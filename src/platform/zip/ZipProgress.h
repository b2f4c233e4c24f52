#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform::zip {

// What a long zip or unzip run may be told and may tell: a flag the screen sets to stop it, and
// a report of bytes done out of the total. Both are consulted on the thread that runs the work.
struct ZipProgress {
    std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;

    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
    void report(std::uint64_t done, std::uint64_t total) const
    {
        if (onProgress) {
            onProgress(done, total);
        }
    }
};

}  // namespace platform::zip
