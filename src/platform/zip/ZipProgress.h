#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::zip {

// What a zip passes over, having no content to zip.
enum class LeftOutKind { Pipe, Socket, Device };

// What a long zip or unzip run may be told and may tell: a flag the screen sets to stop it, a report
// of bytes done out of the total, and each item a zip leaves out (by its entry name and kind). All are
// consulted on the thread that runs the work.
struct ZipProgress {
    std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    std::function<void(const std::string& entryName, LeftOutKind kind)> onLeftOut;
    std::function<void(const std::string& entryName)> onGrew;

    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
    void report(std::uint64_t done, std::uint64_t total) const
    {
        if (onProgress) {
            onProgress(done, total);
        }
    }
    void leftOut(const std::string& entryName, LeftOutKind kind) const
    {
        if (onLeftOut) {
            onLeftOut(entryName, kind);
        }
    }
    void grew(const std::string& entryName) const
    {
        if (onGrew) {
            onGrew(entryName);
        }
    }
};

}  // namespace platform::zip
