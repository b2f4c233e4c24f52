/*
 * Compares two folder trees in two stages: first the sorted lists of relative file names, then the
 * bytes of each pair. Contents are read only once the lists match, so each expected name is known
 * to have a partner.
 */
#include "TreeCompare.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace velt::bench {

namespace {

// Directory iteration has no fixed order, so the names are sorted to make two lists comparable.
// Folders are not listed, and an empty one makes no difference.
std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) {
        return false;
    }
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> leftChunk(1 << 20);
    std::vector<char> rightChunk(1 << 20);
    // The read that reaches the end comes up short and sets the fail bit, which ends the loop
    // after its bytes are compared. A 3 MiB file takes four passes, the last with 0 bytes.
    while (left && right) {
        left.read(leftChunk.data(), static_cast<std::streamsize>(leftChunk.size()));
        right.read(rightChunk.data(), static_cast<std::streamsize>(rightChunk.size()));
        if (left.gcount() != right.gcount()
            || !std::equal(leftChunk.begin(), leftChunk.begin() + left.gcount(), rightChunk.begin())) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string compareTrees(const std::filesystem::path& expected, const std::filesystem::path& actual)
{
    const auto expectedNames = filesBelow(expected);
    const auto actualNames = filesBelow(actual);
    if (expectedNames != actualNames) {
        // The counts can be equal here, as when one file was renamed.
        return "file lists differ (" + std::to_string(expectedNames.size()) + " vs " + std::to_string(actualNames.size()) + " files)";
    }
    for (const std::string& name : expectedNames) {
        if (!sameContents(expected / name, actual / name)) {
            return "contents differ: " + name;
        }
    }
    return {};
}

}  // namespace velt::bench
