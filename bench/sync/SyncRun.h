#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velt::bench {

// One sync run of the device folder Documents/`folder` with the Dropbox folder /`folder`, as a child
// process runs it; it prints how many requests of each route it made.
struct SyncJob {
    std::filesystem::path home;
    std::string baseUrl;
    std::string folder;
};

std::vector<std::string> syncArguments(const SyncJob& job);
std::optional<SyncJob> parseSyncArguments(const std::vector<std::string>& words);

// Runs the job on the main run loop over libcurl until the run ends; 0 when it succeeded, else a
// message on standard error and 1.
int runSync(const SyncJob& job);

}  // namespace velt::bench
