#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velt::bench {

struct ChildMeasure {
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0;  // user and system time of the child itself
    int exitCode = -1;
};

// Starts commands from a small helper process forked before the benchmark grows. A child's peak
// resident memory counts what it inherited at fork time, so children forked from the benchmark itself
// (with the emulator and its buffers) would carry its size; the helper's few MiB are the floor instead,
// the same for every command.
class ChildLauncher {
public:
    // Call first thing in main, before anything sizeable is allocated.
    ChildLauncher();
    ~ChildLauncher();
    ChildLauncher(const ChildLauncher&) = delete;
    ChildLauncher& operator=(const ChildLauncher&) = delete;

    // Runs `command` (the program first, looked up on PATH), answering its wall time, its own peak
    // resident memory (from wait4) and its exit code; exit code -1 when it could not be run.
    ChildMeasure run(const std::vector<std::string>& command);

private:
    pid_t m_helper = -1;
    int m_toHelper = -1;
    int m_fromHelper = -1;
};

}  // namespace velt::bench
