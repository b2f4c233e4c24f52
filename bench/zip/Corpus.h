#pragma once

#include <cstdint>
#include <filesystem>

namespace velt::bench {

// Writes a reproducible mixed corpus of about `totalBytes` into `folder`: many small text files in
// nested (some hidden, some spaced) folders, medium text and record-like binary files, random
// incompressible files, and a few large files of each kind. Answers the bytes written.
std::uint64_t generateCorpus(const std::filesystem::path& folder, std::uint64_t totalBytes, std::uint32_t seed);

}  // namespace velt::bench
