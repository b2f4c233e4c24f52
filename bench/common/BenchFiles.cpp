/*
 * Gives a benchmark its temporary folder and random source data, and compares and folds its
 * results. runInBenchPlace wraps the whole run; the functions that write and compare files work in
 * blocks, so their memory stays at a mebibyte or two whatever the file's size.
 */
#include "BenchFiles.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace velt::bench {

namespace fs = std::filesystem;

int runInBenchPlace(const char* name, const std::function<int(const BenchPlace&)>& bench) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // mkdtemp replaces the six X characters inside this string, which then names the folder.
    std::string pattern = (fs::temp_directory_path(ec) / (std::string("velt-bench-") + name + "-XXXXXX")).string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "bench_" << name << ": cannot find this program or make a temporary folder\n";
        return 1;
    }
    const BenchPlace place{self, pattern};
    const int status = bench(place);
    // This form reports through ec and does not throw on a failed removal, so the bench's status
    // is still returned.
    fs::remove_all(place.root, ec);
    return status;
}

bool writeRandomFile(const fs::path& file, std::uint64_t size, std::mt19937_64& random) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    for (std::uint64_t written = 0; written < size && out; written += kMiB) {
        // The last block may be shorter: 2.5 MiB is written as 1, 1 and 0.5.
        const std::uint64_t bytes = std::min(kMiB, size - written);
        // Only the words this block writes: a tree of many small files draws no more than it holds.
        const auto words = static_cast<std::ptrdiff_t>((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        std::generate(block.begin(), block.begin() + words, [&random] { return random(); });
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    }
    return static_cast<bool>(out);
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A missing file gives false here, before any content is read.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(kMiB);
    std::vector<char> y(kMiB);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
    }
    return true;
}

void keepBest(ChildMeasure& row, const ChildMeasure& run) {
    // The first failure stays in the row, whatever later runs do.
    if (row.exitCode != 0) return;
    if (run.exitCode != 0) {
        row = run;
        return;
    }
    // A row of 5 s and 30 MiB folded with a run of 4 s and 34 MiB becomes 4 s and 34 MiB.
    row.seconds = std::min(row.seconds, run.seconds);
    row.peakMiB = std::max(row.peakMiB, run.peakMiB);
}

}  // namespace velt::bench
