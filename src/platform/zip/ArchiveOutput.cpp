/*
 * Gives minizip a file whose newest bytes stay in memory, so that small appends do not each cost a
 * system call. The callbacks get the ArchiveOutput back through minizip's opaque pointer and pass
 * writes, seeks and tells on to it. The archive is the bytes already in the file, up to
 * m_bufferStart, followed by m_buffer, and m_position may stand in either part. adopt comes before
 * the first write, and close writes out the last of the buffer; once a write has failed, later
 * ones are refused until the next adopt.
 */
#include "platform/zip/ArchiveOutput.h"

#include "platform/foundation/DeviceFaults.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::zip {

namespace {

// The buffer can grow past this mark, since a write is copied in whole before the size is
// compared.
constexpr std::size_t kFlushSize = 1 << 20;

ArchiveOutput& outputOf(voidpf opaque)
{
    return *static_cast<ArchiveOutput*>(opaque);
}

// Zero once every byte is written, else the errno of the write that failed.
int writeAllAt(int fd, const unsigned char* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        // pwrite may take fewer bytes than asked: if 60 of 100 bytes at offset 500 go out, the
        // next round writes 40 at offset 560.
        const ssize_t wrote = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            return errno;
        }
        // A write that takes nothing sets no errno and could repeat without end, so it counts as
        // an input/output error.
        if (wrote == 0) {
            return EIO;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
        offset += static_cast<std::uint64_t>(wrote);
    }
    return 0;
}

// The object itself serves as the stream handle, which must not be null for minizip to go on; the
// other callbacks ignore that argument and use `opaque`.
voidpf ZCALLBACK openOutput(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK readOutput(voidpf, voidpf, void*, uLong)
{
    return 0;
}

uLong ZCALLBACK writeOutput(voidpf opaque, voidpf, const void* data, uLong size)
{
    return outputOf(opaque).write(static_cast<const unsigned char*>(data), size) ? size : 0;
}

ZPOS64_T ZCALLBACK tellOutput(voidpf opaque, voidpf)
{
    return outputOf(opaque).position();
}

long ZCALLBACK seekOutput(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
{
    ArchiveOutput& output = outputOf(opaque);
    std::uint64_t target = offset;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        target += output.position();
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        target += output.end();
    }
    return output.seek(target) ? 0 : -1;
}

int ZCALLBACK closeOutput(voidpf opaque, voidpf)
{
    return outputOf(opaque).close() ? 0 : -1;
}

int ZCALLBACK errorOfOutput(voidpf opaque, voidpf)
{
    return outputOf(opaque).failed() ? 1 : 0;
}

}  // namespace

void ArchiveOutput::adopt(foundation::UniqueFd fd, std::filesystem::path path)
{
    m_fd = std::move(fd);
    m_path = std::move(path);
    m_systemCode = 0;
    m_buffer.clear();
    m_bufferStart = 0;
    m_position = 0;
    m_failed = !m_fd.valid();
}

zlib_filefunc64_def ArchiveOutput::functions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openOutput;
    functions.zread_file = readOutput;
    functions.zwrite_file = writeOutput;
    functions.ztell64_file = tellOutput;
    functions.zseek64_file = seekOutput;
    functions.zclose_file = closeOutput;
    functions.zerror_file = errorOfOutput;
    functions.opaque = this;
    return functions;
}

bool ArchiveOutput::seek(std::uint64_t position)
{
    if (position > end()) {
        return false;
    }
    m_position = position;
    return true;
}

bool ArchiveOutput::write(const unsigned char* data, std::size_t size)
{
    if (m_failed || m_position > end()) {
        m_failed = true;
        return false;
    }
    // A rewrite of bytes already written out goes straight to the file.
    if (m_position < m_bufferStart) {
        // With m_bufferStart at 1000, 14 bytes at position 990 split into 10 for the file and 4
        // for the start of the buffer.
        const std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_bufferStart - m_position));
        if (!writeAt(data, before, m_position)) {
            return false;
        }
        data += before;
        size -= before;
        m_position += before;
    }
    if (size > 0) {
        const std::size_t offset = static_cast<std::size_t>(m_position - m_bufferStart);
        if (offset + size > m_buffer.size()) {
            m_buffer.resize(offset + size);
        }
        std::memcpy(m_buffer.data() + offset, data, size);
        m_position += size;
    }
    // The flush waits until the position is back at the end, so a rewrite still under way finds
    // its bytes in memory.
    return m_buffer.size() < kFlushSize || m_position != end() || flush();
}

bool ArchiveOutput::writeAt(const unsigned char* data, std::size_t size, std::uint64_t offset)
{
    if (size == 0) {
        return true;
    }
    int code = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::WriteFile, m_path);
    if (code == 0) {
        code = writeAllAt(m_fd.get(), data, size, offset);
    }
    if (code != 0) {
        m_failed = true;
        m_systemCode = code;
    }
    return code == 0;
}

bool ArchiveOutput::flush()
{
    if (!writeAt(m_buffer.data(), m_buffer.size(), m_bufferStart)) {
        return false;
    }
    // The start moves up by exactly the bytes the buffer loses, so end() is the same before and
    // after.
    m_bufferStart += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool ArchiveOutput::close()
{
    if (!m_fd.valid()) {
        return !m_failed;
    }
    // After a failed write the buffer is not tried again, but the descriptor is closed all the
    // same.
    const bool flushed = !m_failed && flush();
    const bool closed = m_fd.close() == 0;
    // Only a close that fails after a good flush sets the code, so the errno of an earlier write
    // is kept.
    if (flushed && !closed) {
        m_systemCode = errno;
    }
    m_failed = !(flushed && closed);
    return !m_failed;
}

}  // namespace platform::zip
