#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::zip {

// One entry as the archive's central directory records it, sizes and offset widened from their
// zip64 fields where the entry has them, its name read as UTF-8 (see EntryName).
struct ArchiveEntry {
    std::string name;
    // The stored name's length, which its local header repeats.
    std::size_t storedNameSize = 0;
    // Made on a host whose folder separator is "\".
    bool backslashSeparates = false;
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
    // The extended timestamp's modification time (UTC seconds), when the entry has one: finer and
    // free of time zones, it wins over the DOS time.
    std::optional<std::int64_t> modified;
};

// An archive open for reading: its descriptor and its central directory, read once with one read.
// Owns the descriptor; extraction threads read entries through it with pread, which keeps no
// shared file position.
class ArchiveDirectory {
public:
    // CannotOpenArchive for anything that is not a readable archive (a directory whose entries
    // disagree with the count its end record gives included), EmptyArchive for one without entries,
    // SplitArchive for one part of an archive made in parts.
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
