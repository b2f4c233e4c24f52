/*
 * Writes one planned archive entry at a time to a file below the extraction folder. Small entries
 * are held whole in memory and checked before a file is created; larger ones are checked as their
 * chunks are written. Both paths find the data through the entry's local header, compare size and
 * CRC-32 with the directory, and commit the pending file only as their last step. The buffers and
 * decoder states live on between entries, so one extractor can serve only one entry at a time.
 */
#include "platform/zip/EntryExtractor.h"

#include <algorithm>
#include <optional>

#include "platform/zip/LittleEndian.h"
#include "platform/zip/ZipError.h"
#include "platform/zip/ZipRecords.h"

namespace platform::zip {

namespace {

using records::kLocalSignature;
using records::kLocalSize;
// Read with a small entry's data in the same pread: a local header's extra field is usually no longer.
constexpr std::size_t kExtraAllowance = 256;
using records::kDeflated;
using records::kStored;

foundation::Error cannotOpen(const PlannedFile& file)
{
    return zipError(ZipErrorCode::FailedEntries, file.relative + ": entry cannot be opened");
}

foundation::Error damaged(const PlannedFile& file)
{
    return zipError(ZipErrorCode::FailedEntries, file.relative + ": entry data is damaged");
}

foundation::Error badChecksum(const PlannedFile& file)
{
    return zipError(ZipErrorCode::FailedEntries, file.relative + ": entry data is damaged (checksum)");
}

// Where the data starts, counted from the local header, or nothing when `header` is not one.
std::optional<std::size_t> dataStart(const unsigned char* header)
{
    if (load32(header) != kLocalSignature) {
        return std::nullopt;
    }
    // The lengths come from the local header itself, since its extra field may differ from the
    // central directory's. A 9-byte name and a 28-byte extra field put the data 37 bytes past the
    // fixed part.
    return kLocalSize + load16(header + 26) + load16(header + 28);
}

// Sizes a buffer whose bytes are about to be overwritten: growing it this way copies nothing.
void resizeDiscarding(ByteBuffer& buffer, std::size_t size)
{
    if (size > buffer.capacity()) {
        buffer.clear();
    }
    buffer.resize(size);
}

}  // namespace

// Only a reference to the archive is kept, so the archive must outlive the extractor.
EntryExtractor::EntryExtractor(const ArchiveDirectory& archive, ContainedFolder folder, std::size_t wholeEntryLimit)
    : m_archive(archive),
      m_folder(std::move(folder)),
      m_wholeEntryLimit(wholeEntryLimit),
      m_decompressor(libdeflate_alloc_decompressor())
{
}

foundation::Result<EntryExtractor> EntryExtractor::open(const ArchiveDirectory& archive, const std::filesystem::path& root,
    std::size_t wholeEntryLimit)
{
    auto folder = ContainedFolder::open(root);
    if (!folder) {
        return folder.error();
    }
    EntryExtractor extractor(archive, std::move(folder.value()), wholeEntryLimit);
    if (!extractor.m_decompressor) {
        return zipError(ZipErrorCode::FailedEntries, "the decompressor could not start");
    }
    return extractor;
}

foundation::Status EntryExtractor::extract(const PlannedFile& file, const ChunkCallback& onChunk)
{
    const ArchiveEntry& entry = m_archive.entries()[file.entry];
    // The plan leaves out every other method; an entry of one could only be a mistake here.
    if (entry.method != kStored && entry.method != kDeflated) {
        return cannotOpen(file);
    }
    // decodeWhole checksums a stored entry over its uncompressed size, straight from an input
    // buffer filled by its compressed size, and would read past the data if the first were larger.
    if (entry.method == kStored && entry.compressedSize != entry.uncompressedSize) {
        return damaged(file);
    }
    // Each size bounds one buffer, so both must fit: an entry with little compressed data but an
    // uncompressed size over the limit is streamed instead of getting a huge m_output.
    if (entry.uncompressedSize <= m_wholeEntryLimit && entry.compressedSize <= m_wholeEntryLimit) {
        return extractWhole(file, entry, onChunk);
    }
    return extractStreamed(file, entry, onChunk);
}

foundation::Status EntryExtractor::extractWhole(const PlannedFile& file, const ArchiveEntry& entry, const ChunkCallback& onChunk)
{
    const std::uint64_t fileSize = m_archive.fileSize();
    // The first test keeps the unsigned subtraction from wrapping; the second makes sure a full
    // fixed header is there for dataStart to read.
    if (entry.headerOffset >= fileSize || fileSize - entry.headerOffset < kLocalSize) {
        return cannotOpen(file);
    }
    // The header, the name, a usual extra field and the data, in one read where they fit.
    const std::uint64_t wanted = kLocalSize + entry.name.size() + kExtraAllowance + entry.compressedSize;
    resizeDiscarding(m_input, static_cast<std::size_t>(std::min(wanted, fileSize - entry.headerOffset)));
    if (!readAt(m_archive.fd(), m_input.data(), m_input.size(), entry.headerOffset)) {
        return cannotOpen(file);
    }
    const auto start = dataStart(m_input.data());
    if (!start) {
        return cannotOpen(file);
    }
    // With a name as long as entry.name, a 300-byte extra field pushes the data 44 bytes beyond
    // the 256 allowed for, so its tail is missing. The data is then read again in full at the same
    // place in the buffer, which keeps *start valid for decodeWhole.
    if (*start + entry.compressedSize > m_input.size()) {
        const std::uint64_t dataAt = entry.headerOffset + *start;
        if (dataAt > fileSize || fileSize - dataAt < entry.compressedSize) {
            return damaged(file);
        }
        m_input.resize(*start + static_cast<std::size_t>(entry.compressedSize));
        if (!readAt(m_archive.fd(), m_input.data() + *start, static_cast<std::size_t>(entry.compressedSize), dataAt)) {
            return damaged(file);
        }
    }
    auto decoded = decodeWhole(file, entry, *start);
    if (!decoded) {
        return decoded.error();
    }
    if (decoded.value().second != entry.crc) {
        return badChecksum(file);
    }
    // Only sound data gets a file at all.
    auto pending = m_folder.createFile(file.relative, file.mode);
    if (!pending) {
        return pending.error();
    }
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    if (auto written = pending.value().write(decoded.value().first, size); !written) {
        return written;
    }
    // Asked before the commit, so a cancelled entry returns with its pending file uncommitted. An
    // empty entry also gets here and reports 0 bytes.
    if (!onChunk(size)) {
        return zipError(ZipErrorCode::Cancelled, "cancelled");
    }
    return pending.value().commit(file.modified);
}

// The returned pointer leads into m_input for a stored entry and into m_output for a deflated one,
// so it holds only until that buffer is next resized or refilled.
foundation::Result<std::pair<const unsigned char*, std::uint32_t>> EntryExtractor::decodeWhole(const PlannedFile& file,
    const ArchiveEntry& entry, std::size_t from)
{
    const unsigned char* data = m_input.data() + from;
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    if (entry.method == kDeflated) {
        // At least one byte, so that libdeflate gets a pointer to real storage even for an entry
        // that inflates to nothing.
        resizeDiscarding(m_output, std::max<std::size_t>(size, 1));
        // Asked for exactly the recorded size, the decoder fails on a stream that makes more or less.
        if (libdeflate_deflate_decompress(m_decompressor.get(), data, static_cast<std::size_t>(entry.compressedSize),
                m_output.data(), size, nullptr)
            != LIBDEFLATE_SUCCESS) {
            return damaged(file);
        }
        data = m_output.data();
    }
    return std::make_pair(data, static_cast<std::uint32_t>(libdeflate_crc32(0, data, size)));
}

foundation::Result<std::uint64_t> EntryExtractor::streamedDataOffset(const PlannedFile& file, const ArchiveEntry& entry)
{
    unsigned char header[kLocalSize];
    if (!readAt(m_archive.fd(), header, sizeof header, entry.headerOffset)) {
        return cannotOpen(file);
    }
    const auto start = dataStart(header);
    if (!start) {
        return cannotOpen(file);
    }
    const std::uint64_t dataAt = entry.headerOffset + *start;
    if (dataAt > m_archive.fileSize() || m_archive.fileSize() - dataAt < entry.compressedSize) {
        return damaged(file);
    }
    return dataAt;
}

foundation::Status EntryExtractor::extractStreamed(const PlannedFile& file, const ArchiveEntry& entry, const ChunkCallback& onChunk)
{
    auto offset = streamedDataOffset(file, entry);
    if (!offset) {
        return offset.error();
    }
    auto pending = m_folder.createFile(file.relative, file.mode);
    if (!pending) {
        return pending.error();
    }
    std::uint32_t crc = 0;
    if (auto inflated = inflateChunks(pending.value(), file, entry, offset.value(), crc, onChunk); !inflated) {
        return inflated;
    }
    // The checksum is complete only after the last chunk, when the data is already written;
    // returning here without a commit is what keeps a bad file from getting its name.
    if (crc != entry.crc) {
        return badChecksum(file);
    }
    return pending.value().commit(file.modified);
}

foundation::Status EntryExtractor::inflateChunks(PendingFile& pending, const PlannedFile& file, const ArchiveEntry& entry,
    std::uint64_t offset, std::uint32_t& crc, const ChunkCallback& onChunk)
{
    const bool deflated = entry.method == kDeflated;
    if (deflated && !m_stream) {
        // A plain unique_ptr holds the stream until inflateInit2 succeeds, because m_stream's
        // deleter calls inflateEnd, which is meant for an initialised stream. Negative window bits
        // select raw deflate, the form zip entries use, without zlib's header and trailer.
        auto stream = std::make_unique<z_stream>();
        if (inflateInit2(stream.get(), -MAX_WBITS) != Z_OK) {
            return zipError(ZipErrorCode::FailedEntries, file.relative + ": the decompressor could not start");
        }
        m_stream.reset(stream.release());
    }
    if (deflated && inflateReset(m_stream.get()) != Z_OK) {
        return damaged(file);
    }
    resizeDiscarding(m_input, kChunkSize);
    resizeDiscarding(m_output, kChunkSize);
    std::uint64_t unread = entry.compressedSize;
    std::uint64_t produced = 0;
    bool ended = false;
    while (!ended) {
        std::size_t fresh = 0;
        // zlib may fill the output before it has used up the input, so m_input must not be
        // overwritten until avail_in is zero. Stored data leaves nothing over and is read each
        // round: 2.5 MiB takes reads of 1, 1 and 0.5 MiB.
        if (!deflated || m_stream->avail_in == 0) {
            fresh = static_cast<std::size_t>(std::min<std::uint64_t>(unread, kChunkSize));
            if (fresh > 0 && !readAt(m_archive.fd(), m_input.data(), fresh, offset)) {
                return damaged(file);
            }
            offset += fresh;
            unread -= fresh;
        }
        const unsigned char* out = m_input.data();
        std::size_t outSize = fresh;
        if (deflated) {
            if (fresh > 0) {
                m_stream->next_in = m_input.data();
                m_stream->avail_in = static_cast<uInt>(fresh);
            }
            m_stream->next_out = m_output.data();
            m_stream->avail_out = static_cast<uInt>(m_output.size());
            const int result = inflate(m_stream.get(), Z_NO_FLUSH);
            // Z_BUF_ERROR with input left to read only means this round could make no progress.
            if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && (unread > 0 || m_stream->avail_in > 0))) {
                // A stream cut short ends up here: with all input consumed and no end marker,
                // inflate returns Z_BUF_ERROR, and going round again would never finish.
                return damaged(file);
            }
            ended = result == Z_STREAM_END;
            out = m_output.data();
            outSize = m_output.size() - m_stream->avail_out;
        } else {
            ended = unread == 0;
        }
        produced += outSize;
        // Tested before the write, so a stream that inflates past its recorded size is stopped
        // without the excess chunk reaching the disk.
        if (produced > entry.uncompressedSize) {
            return damaged(file);
        }
        crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, out, outSize));
        if (auto written = pending.write(out, outSize); !written) {
            return written;
        }
        if (outSize > 0 && !onChunk(outSize)) {
            return zipError(ZipErrorCode::Cancelled, "cancelled");
        }
    }
    return produced == entry.uncompressedSize ? foundation::Status::success() : damaged(file);
}

}  // namespace platform::zip
