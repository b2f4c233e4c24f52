#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud-emulator/StandardServices.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// How velt-cloud-emulator was asked to start.
struct EmulatorOptions {
    int port = 0;
    std::filesystem::path root = "cloud-emulator-data";
    std::vector<std::pair<std::string, std::string>> dropboxRedirects;  // app key, return address
    // A folder of this name, shared from another person's OneDrive, shows in the drive's root.
    std::optional<std::string> oneDriveSharedFolder;
    int oneDriveCopyDoneStatus = 303;
    bool oneDriveForgetsFinishedUploads = false;
    // Every answer leaves this much later, as a far service's would.
    int latencyMs = 0;
    bool helpWanted = false;
};

// The command line after the program's name; an Error names the option that is wrong.
platform::foundation::Result<EmulatorOptions> parseEmulatorOptions(const std::vector<std::string>& arguments);
// What --help prints: every option, one entry each.
std::string emulatorUsage();
// Sets on the mounted services what the options ask for beside the wire.
platform::foundation::Status applyEmulatorOptions(const EmulatorOptions& options, const StandardServices& services);

}  // namespace cloud_emulator
