#pragma once

#include <filesystem>
#include <string>

namespace velt::bench {

// Empty when both folders hold the same relative file names with the same contents; otherwise
// the first difference found.
std::string compareTrees(const std::filesystem::path& expected, const std::filesystem::path& actual);

}  // namespace velt::bench
