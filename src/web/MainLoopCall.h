#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"

namespace velt::web {

// Runs `work` on the main loop for a server thread and waits for its answer, at most `timeout`: the
// server never touches screen objects itself. None when the loop did not get to it in time (it is
// stopping); the work may still run later, so it must hold what it uses, or be dropped unrun.
template <typename T>
std::optional<T> callOnMainLoop(std::function<T()> work, std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    platform::foundation::RunLoop::main().post([promise, work = std::move(work)] { promise->set_value(work()); }, "page request");
    if (answer.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    // A loop that is shutting down drops the work unrun, which breaks the promise.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

}  // namespace velt::web
