#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <minizip/ioapi.h>

#include "platform/foundation/UniqueFd.h"
#include "platform/zip/DeflateBlock.h"

namespace platform::zip {

// The archive file as minizip writes it. Appends gather in memory and go out a megabyte at a time;
// the few bytes minizip rewrites in an entry's header once the entry is finished (its checksum and
// sizes) land in memory while that header is still buffered, else in one positioned write. Writing
// through a C stream instead cost two seeks and a write per entry, which flush its buffer each time.
// The ArchiveOutput owns the file's descriptor.
class ArchiveOutput {
public:
    ArchiveOutput() = default;
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // Takes `fd`, an empty file open for writing at `path`, and forgets any earlier one.
    void adopt(foundation::UniqueFd fd, std::filesystem::path path);
    // The functions that route minizip's file calls here; valid while this object lives.
    zlib_filefunc64_def functions();

    bool write(const unsigned char* data, std::size_t size);
    std::uint64_t position() const { return m_position; }
    // False for a position past the end: minizip never leaves a hole.
    bool seek(std::uint64_t position);
    std::uint64_t end() const { return m_bufferStart + m_buffer.size(); }
    bool failed() const { return m_failed; }
    // The errno of the write or close that failed, 0 while none has (or the failure had none).
    int systemCode() const { return m_systemCode; }
    // Writes out what is buffered and closes the file; false if any write or the close failed.
    bool close();

private:
    bool flush();
    // Writes `size` bytes at `offset` whole, through the device's fault seam; false with the errno kept.
    bool writeAt(const unsigned char* data, std::size_t size, std::uint64_t offset);

    foundation::UniqueFd m_fd;
    std::filesystem::path m_path;
    ByteBuffer m_buffer;
    std::uint64_t m_bufferStart = 0;
    std::uint64_t m_position = 0;
    bool m_failed = false;
    int m_systemCode = 0;
};

}  // namespace platform::zip
