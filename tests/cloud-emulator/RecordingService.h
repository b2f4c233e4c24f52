/*
 * Stores a request and then passes it to the test's function, with one mutex guarding the list so
 * that requests can arrive on one thread and be read on another.
 */
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "cloud-emulator/EmulatorTypes.h"

namespace velt::testing {

// An emulated service whose answers the test writes, keeping every request it was given.
class RecordingService : public cloud_emulator::EmulatorService {
public:
    using Answer = std::function<cloud_emulator::EmulatorResponse(const cloud_emulator::EmulatorRequest&)>;

    explicit RecordingService(Answer answer) : m_answer(std::move(answer)) {}

    cloud_emulator::EmulatorResponse handle(const cloud_emulator::EmulatorRequest& request) override {
        // The lock is held while the answer runs, so an answer must not call back into this
        // service.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        return m_answer(request);
    }

    std::vector<cloud_emulator::EmulatorRequest> requests() const {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, which later requests do not alter.
        return m_requests;
    }

private:
    Answer m_answer;
    mutable std::mutex m_mutex;
    std::vector<cloud_emulator::EmulatorRequest> m_requests;
};

}  // namespace velt::testing
