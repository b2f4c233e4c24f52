#pragma once

#include <cstdint>
#include <filesystem>

namespace velt::bench {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// `size` bytes that no layer can shrink or guess, written a mebibyte at a time; false when the file
// could not be written whole.
bool writeSource(const std::filesystem::path& file, std::uint64_t size);
// Whether the two files hold the same bytes.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velt::bench
