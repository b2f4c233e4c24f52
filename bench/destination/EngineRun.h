#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velt::bench {

// One copy by the transfer engine the destination screen starts, as a child process runs it: the
// device item `deviceFolder`/`name` (below Documents) goes up into the Dropbox folder `dropboxFolder`,
// or the Dropbox item `dropboxFolder`/`name` comes down into the device folder `deviceFolder`.
struct EngineJob {
    bool upload = true;
    bool isFolder = true;
    std::filesystem::path home;
    std::string baseUrl;
    std::string deviceFolder;
    std::string dropboxFolder;
    std::string name;
};

std::vector<std::string> engineArguments(const EngineJob& job);
std::optional<EngineJob> parseEngineArguments(const std::vector<std::string>& words);

// Runs the job on the main run loop over libcurl until the run answers; 0 when it succeeded, else a
// message on standard error and 1.
int runEngine(const EngineJob& job);

}  // namespace velt::bench
