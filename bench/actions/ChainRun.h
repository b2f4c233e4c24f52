#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velt::bench {

// The two copies the benchmark times through the file actions screen's chain.
enum class ChainPair { DropboxToDrive, SkyDriveToDropbox };

// One copy as a child process runs it: the source is a Dropbox path ("/folder/name") or a SkyDrive item
// id with its name; the destination a Dropbox folder path or a Google Drive folder id.
struct ChainJob {
    ChainPair pair = ChainPair::DropboxToDrive;
    std::filesystem::path home;
    std::string baseUrl;
    std::string source;
    std::string sourceName;
    std::string destination;
};

// The command-line words after the program's name that make a child run `job`, and back.
std::vector<std::string> chainArguments(const ChainJob& job);
std::optional<ChainJob> parseChainArguments(const std::vector<std::string>& words);

// Signs the application's clients in from the keychain of `job.home`, runs one single-file copy to its
// end over libcurl, and answers 0 on success, else a message on standard error and 1.
int runChain(const ChainJob& job);

}  // namespace velt::bench
