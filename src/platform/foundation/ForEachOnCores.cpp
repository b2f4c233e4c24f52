/*
 * Hands out indices from one shared atomic counter, so a thread that draws quick items simply
 * takes more.
 */
#include "platform/foundation/ForEachOnCores.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/UsableCores.h"

namespace platform::foundation {

void forEachOnCores(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto takeTurns = [&] {
        for (std::size_t index = next++; index < count; index = next++) work(index);
    };
    // The calling thread takes turns too: 8 cores and 3 items start 2 helpers, and a count of 0
    // starts none.
    const std::size_t helpers = std::min<std::size_t>(usableCores(), count) - (count > 0 ? 1 : 0);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(takeTurns);
    takeTurns();
}

}  // namespace platform::foundation
