#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::zip {

// One entry as the archive's central directory records it, sizes and offset widened from their
// zip64 fields where the entry has them.
struct ArchiveEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    // Where the entry's local header starts in the file (any bytes before the archive included).
    std::uint64_t headerOffset = 0;
};

// An archive open for reading: its descriptor and its central directory, read once with one read.
// Owns the descriptor; extraction threads read entries through it with pread, which keeps no
// shared file position.
class ArchiveDirectory {
public:
    // CannotOpenArchive for anything that is not a readable archive, EmptyArchive for one without entries.
    static foundation::Result<ArchiveDirectory> open(const std::filesystem::path& archive);

    int fd() const { return m_file.get(); }
    std::uint64_t fileSize() const { return m_fileSize; }
    const std::vector<ArchiveEntry>& entries() const { return m_entries; }

private:
    ArchiveDirectory() = default;
    foundation::Status readDirectory(const std::string& shownPath);

    foundation::UniqueFd m_file;
    std::uint64_t m_fileSize = 0;
    std::vector<ArchiveEntry> m_entries;
};

// Reads exactly `size` bytes at `offset`, retrying short reads; false at a read error or the file's end.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

}  // namespace platform::zip
