#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchAccounts.h"

namespace velt::bench {

// One transfer through one of our clients, as a child process runs it. `remote` is what names the
// cloud side: for a download the item (Dropbox path, Graph or Drive id), for an upload the new name.
struct TransferJob {
    Service service = Service::Dropbox;
    Direction direction = Direction::Download;
    std::filesystem::path home;
    std::string baseUrl;
    std::filesystem::path localFile;
    std::string remote;
};

// The command-line words after the program's name that make a child run `job`, and back.
std::vector<std::string> childArguments(const TransferJob& job);
std::optional<TransferJob> parseChildArguments(const std::vector<std::string>& words);

// Runs the job over libcurl on the main run loop until the client answers; 0 on success, else a
// message on standard error and 1.
int runClientTransfer(const TransferJob& job);

}  // namespace velt::bench
