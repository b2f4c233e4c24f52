#pragma once

namespace platform::foundation {

// The cores this process may run on: its CPU affinity (as `taskset` or a container's limit sets it),
// not the machine's core count, so work sized by it never starts more threads than can run at once.
// At least 1.
unsigned usableCores();

}  // namespace platform::foundation
