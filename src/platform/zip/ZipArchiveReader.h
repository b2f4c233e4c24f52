#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/zip/ArchiveDirectory.h"
#include "platform/zip/ExtractionPlan.h"
#include "platform/zip/LeftOutEntry.h"
#include "platform/zip/ZipProgress.h"

namespace platform::zip {

// Whether the disk `folder` is on (or will be on, once made) has room for `needed` bytes more: a NoRoom
// failure naming both, the free space as the file system reports it, when it has not. The sizes an
// archive declares are what its extraction will write (anything longer is refused as damaged), so a
// disk without that room is told before the first byte.
foundation::Status checkRoom(const std::filesystem::path& folder, std::uint64_t needed);

// Opens an archive and extracts it into a folder with overwrite. Entries that would leave the
// folder are refused and named in the failure; links, encrypted entries and entries compressed by a
// method not decoded here are left out while the rest is extracted (leftOut() lists them, and the
// FailedEntries failure names them); no link or special file is ever created or written through.
// Files are extracted on several threads; progress and cancel are handled on the calling thread.
// Owns the open archive (its directory, read once) until close.
class ZipArchiveReader {
public:
    ZipArchiveReader() = default;

    foundation::Status open(const std::filesystem::path& archive);
    bool isOpen() const { return m_archive.has_value(); }
    std::uint64_t entryCount() const { return m_entryCount; }

    // Checks every entry against `folder` before anything is written: a RefusedEntries error naming
    // each entry extractTo would refuse, or success when it would refuse none.
    foundation::Status checkEntries(const std::filesystem::path& folder) const;

    // What extractTo would write into `folder`, decided before anything is written (nothing when no
    // archive is open): its files and folders by their paths below it.
    ExtractionPlan plan(const std::filesystem::path& folder) const;

    // `threads` 0 picks one per core, up to a few.
    foundation::Status extractTo(const std::filesystem::path& folder, const ZipProgress& progress = {}, unsigned threads = 0);
    // The entries the last extractTo left out, each with its reason, in the archive's order.
    const std::vector<LeftOutEntry>& leftOut() const { return m_leftOut; }

    void close();

private:
    std::filesystem::path m_path;
    std::optional<ArchiveDirectory> m_archive;
    std::uint64_t m_entryCount = 0;
    std::vector<LeftOutEntry> m_leftOut;
};

}  // namespace platform::zip
