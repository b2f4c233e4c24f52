#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

#include "platform/foundation/Error.h"
#include "platform/zip/ArchiveDirectory.h"
#include "platform/zip/ContainedFolder.h"
#include "platform/zip/DeflateBlock.h"
#include "platform/zip/ExtractionPlan.h"

namespace platform::zip {

// Extracts planned files out of an archive into a contained folder. An entry up to `wholeEntryLimit`
// bytes is read with one pread, inflated in one piece and written with one write; a larger one is
// streamed a chunk at a time. Either way its size and checksum are checked against the directory
// before the file gets its name. Each extraction thread has its own; they share the archive's
// descriptor, which they only pread, and own their folder descriptors and buffers.
class EntryExtractor {
public:
    static constexpr std::size_t kChunkSize = 1 << 20;

    // Told the bytes of each chunk written; answering false stops the entry as cancelled.
    using ChunkCallback = std::function<bool(std::uint64_t bytes)>;

    static foundation::Result<EntryExtractor> open(const ArchiveDirectory& archive, const std::filesystem::path& root,
        std::size_t wholeEntryLimit);

    foundation::Status extract(const PlannedFile& file, const ChunkCallback& onChunk);

private:
    struct DecompressorFree {
        void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
    };
    struct InflateEnd {
        void operator()(z_stream* stream) const
        {
            inflateEnd(stream);
            delete stream;
        }
    };

    EntryExtractor(const ArchiveDirectory& archive, ContainedFolder folder, std::size_t wholeEntryLimit);
    foundation::Status extractWhole(const PlannedFile& file, const ArchiveEntry& entry, const ChunkCallback& onChunk);
    foundation::Status extractStreamed(const PlannedFile& file, const ArchiveEntry& entry, const ChunkCallback& onChunk);
    // Decodes the entry's data in m_input[from, from + compressed size) to its full size; the bytes
    // and their checksum, or why they are wrong.
    foundation::Result<std::pair<const unsigned char*, std::uint32_t>> decodeWhole(const PlannedFile& file,
        const ArchiveEntry& entry, std::size_t from);
    foundation::Result<std::uint64_t> streamedDataOffset(const PlannedFile& file, const ArchiveEntry& entry);
    foundation::Status inflateChunks(PendingFile& pending, const PlannedFile& file, const ArchiveEntry& entry,
        std::uint64_t offset, std::uint32_t& crc, const ChunkCallback& onChunk);

    const ArchiveDirectory& m_archive;
    ContainedFolder m_folder;
    std::size_t m_wholeEntryLimit;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> m_decompressor;
    // Made for the first streamed entry; zlib's state points back at it, so it never moves.
    std::unique_ptr<z_stream, InflateEnd> m_stream;
    ByteBuffer m_input;
    ByteBuffer m_output;
};

}  // namespace platform::zip
