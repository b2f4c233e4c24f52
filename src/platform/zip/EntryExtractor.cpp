#include "platform/zip/EntryExtractor.h"

#include "platform/zip/ZipError.h"

namespace platform::zip {

EntryExtractor::EntryExtractor(UnzipHandle archive, ContainedFolder folder)
    : m_archive(std::move(archive)), m_folder(std::move(folder)), m_buffer(kChunkSize)
{
}

foundation::Result<EntryExtractor> EntryExtractor::open(const std::filesystem::path& archive, const std::filesystem::path& root)
{
    UnzipHandle handle(unzOpen64(archive.c_str()));
    if (!handle) {
        return zipError(ZipErrorCode::CannotOpenArchive, archive.string() + ": not a readable zip archive");
    }
    auto folder = ContainedFolder::open(root);
    if (!folder) {
        return folder.error();
    }
    return EntryExtractor(std::move(handle), std::move(folder.value()));
}

foundation::Status EntryExtractor::extract(const PlannedFile& file, const ChunkCallback& onChunk)
{
    unzFile archive = m_archive.get();
    if (unzGoToFilePos64(archive, &file.position) != UNZ_OK || unzOpenCurrentFile(archive) != UNZ_OK) {
        return zipError(ZipErrorCode::FailedEntries, file.relative + ": entry cannot be opened");
    }
    auto pending = m_folder.createFile(file.relative, file.mode);
    if (!pending) {
        unzCloseCurrentFile(archive);
        return pending.error();
    }
    for (;;) {
        const int read = unzReadCurrentFile(archive, m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
        if (read < 0) {
            unzCloseCurrentFile(archive);
            return zipError(ZipErrorCode::FailedEntries, file.relative + ": entry data is damaged");
        }
        if (read == 0) {
            break;
        }
        if (auto written = pending.value().write(m_buffer.data(), static_cast<std::size_t>(read)); !written) {
            unzCloseCurrentFile(archive);
            return written;
        }
        if (!onChunk(static_cast<std::uint64_t>(read))) {
            unzCloseCurrentFile(archive);
            return zipError(ZipErrorCode::Cancelled, "cancelled");
        }
    }
    if (unzCloseCurrentFile(archive) != UNZ_OK) {
        return zipError(ZipErrorCode::FailedEntries, file.relative + ": entry data is damaged (checksum)");
    }
    return pending.value().commit(file.modified);
}

}  // namespace platform::zip
