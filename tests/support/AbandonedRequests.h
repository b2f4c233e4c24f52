#pragma once

// A stopped program leaves its requests in flight unanswered. A cloud client keeps the delegate of a
// request alive until the request is answered or cancelled, so what a simulated stop abandons (a
// worker, its client, the request) stays in a cycle until the test process ends, where a real process
// has already exited. Tests that stop in the middle of work hold this scope around the work they
// abandon, so the leak checker does not report that cycle; releasing such requests at shutdown is
// still to be built.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
namespace velt::testing {
using AbandonedRequestsScope = __lsan::ScopedDisabler;
}
#else
namespace velt::testing {
struct AbandonedRequestsScope {};
}
#endif
