#include "platform/foundation/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace platform::foundation {

unsigned usableCores() {
    // A set large enough for any machine: a fixed cpu_set_t covers only 1,024 cores.
    const unsigned most = std::max(std::thread::hardware_concurrency(), 1024U);
    const std::size_t size = CPU_ALLOC_SIZE(most);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(most), [](cpu_set_t* s) { CPU_FREE(s); });
    if (set && ::sched_getaffinity(0, size, set.get()) == 0) {
        const int count = CPU_COUNT_S(size, set.get());
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(std::thread::hardware_concurrency(), 1U);
}

}  // namespace platform::foundation
