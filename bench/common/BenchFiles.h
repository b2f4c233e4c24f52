#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>

#include "ChildProcess.h"

namespace velt::bench {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// This program (children are started as it) and a fresh temporary folder named after the bench.
struct BenchPlace {
    std::filesystem::path self;
    std::filesystem::path root;
};
// Runs `bench` in its own place, removed afterwards whatever the run left there; the bench's status,
// or 1 when no place can be had.
int runInBenchPlace(const char* name, const std::function<int(const BenchPlace&)>& bench);

// `size` bytes that no layer can shrink or guess, written a mebibyte at a time.
bool writeRandomFile(const std::filesystem::path& file, std::uint64_t size, std::mt19937_64& random);
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

// Folds another run into a row's measure: the best time, since a slower run measures the machine's
// other work rather than the tool, and the highest peak memory, which is the tool's own. A failed
// run makes the row failed.
void keepBest(ChildMeasure& row, const ChildMeasure& run);

}  // namespace velt::bench
