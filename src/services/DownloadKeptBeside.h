#pragma once

#include <filesystem>
#include <string>

// '"a.txt" came into "Trip" while it downloaded, so the download was kept beside it as "a (2).txt".':
// what a folder download says of a file that came under a downloaded file's name while it loaded,
// which stays, the download taking a free name beside it. `asked` is the device path the download
// was meant for, `storedAt` where it went; only their last names are shown.
std::string downloadKeptBesideLine(const std::filesystem::path& asked, const std::filesystem::path& storedAt);
