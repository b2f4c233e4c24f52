#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/zip/ContainedFolder.h"
#include "platform/zip/ExtractionPlan.h"
#include "platform/zip/MinizipHandles.h"

namespace platform::zip {

// Streams planned files out of an archive into a contained folder, a chunk at a time. Each
// extraction thread has its own, with its own handle on the archive.
class EntryExtractor {
public:
    static constexpr std::size_t kChunkSize = 256 * 1024;

    // Told the bytes of each chunk written; answering false stops the entry as cancelled.
    using ChunkCallback = std::function<bool(std::uint64_t bytes)>;

    static foundation::Result<EntryExtractor> open(const std::filesystem::path& archive, const std::filesystem::path& root);

    foundation::Status extract(const PlannedFile& file, const ChunkCallback& onChunk);

private:
    EntryExtractor(UnzipHandle archive, ContainedFolder folder);

    UnzipHandle m_archive;
    ContainedFolder m_folder;
    std::vector<char> m_buffer;
};

}  // namespace platform::zip
