#pragma once

#include <cstddef>
#include <functional>

namespace platform::foundation {

// Calls work(0) to work(count - 1) spread over as many threads as the process has usable cores (the
// calling thread among them), in any order and at the same time; returns once every call returned.
void forEachOnCores(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace platform::foundation
