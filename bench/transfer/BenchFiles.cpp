/*
 * Writes a file of pseudo-random bytes and compares two files, both a mebibyte at a time, so that
 * memory use does not grow with the file.
 */
#include "BenchFiles.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

namespace velt::bench {

namespace fs = std::filesystem;

bool writeSource(const fs::path& file, std::uint64_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The fixed seed gives the same bytes for the same size on every run.
    std::mt19937_64 random(20260101);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    for (std::uint64_t written = 0; written < size && out; written += kMiB) {
        for (auto& word : block) word = random();
        // The last block is cut to what remains: 2.5 MiB is written as 1, 1 and 0.5 MiB.
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::min(kMiB, size - written)));
    }
    return static_cast<bool>(out);
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A failed size query returns the largest value, so one missing file differs in size, and two
    // missing files are caught by ec.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(kMiB);
    std::vector<char> y(kMiB);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        // Only gcount bytes count, as a short last read leaves old bytes behind it.
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
    }
    return true;
}

}  // namespace velt::bench
