#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace platform::foundation {

using Seconds = std::chrono::duration<double>;
using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// The source of time for the run loop and every date the program makes; injected so that tests
// can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonoTime monotonicNow() const = 0;
    // True when time only moves through advanceBy (tests); the run loop then never waits on a real clock.
    virtual bool isVirtual() const = 0;
};

class RealClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonoTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    bool isVirtual() const override { return false; }
};

class VirtualClock final : public Clock {
public:
    // Starts at a fixed, readable moment so that tests get the same dates on every run.
    explicit VirtualClock(WallTime start = WallTime(std::chrono::seconds(1767225600)))  // 2026-01-01T00:00:00Z
        : m_wallStart(start) {}

    WallTime now() const override {
        std::lock_guard lock(m_mutex);
        return m_wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(m_elapsed);
    }
    MonoTime monotonicNow() const override {
        std::lock_guard lock(m_mutex);
        return MonoTime(std::chrono::duration_cast<MonoTime::duration>(m_elapsed));
    }
    bool isVirtual() const override { return true; }

    void advance(std::chrono::nanoseconds d) {
        std::lock_guard lock(m_mutex);
        m_elapsed += d;
    }
    void setNow(WallTime t) {
        std::lock_guard lock(m_mutex);
        m_wallStart = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(m_elapsed);
    }

private:
    mutable std::mutex m_mutex;
    WallTime m_wallStart;
    std::chrono::nanoseconds m_elapsed{0};
};

}  // namespace platform::foundation
