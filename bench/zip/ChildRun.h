#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velt::bench {

struct ChildMeasure {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
    int exitCode = -1;
};

// Runs `command` (the program first) in a child process started in `folder`, answering its wall
// time, its processor time (user and system, all threads), its own peak resident memory and its
// exit code; output is left to the terminal.
ChildMeasure runChild(const std::vector<std::string>& command, const std::filesystem::path& folder);

}  // namespace velt::bench
