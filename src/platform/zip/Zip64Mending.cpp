/*
 * Reads a finished archive's central directory into memory, corrects it there and writes it back,
 * then corrects the local headers of entries with wide sizes. findDirectory locates the directory,
 * mendCentralRecords patches its records and collects the wide entries, and mendLocalHeader uses
 * each one's offset and sizes. Changes overwrite bytes in place without altering a length, so no
 * offset in the archive moves. The central records must be parsed first, because the true sizes
 * come from them.
 */
#include "platform/zip/Zip64Mending.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UniqueFd.h"
#include "platform/zip/ArchiveDirectory.h"
#include "platform/zip/LittleEndian.h"
#include "platform/zip/ZipRecords.h"

namespace platform::zip {

namespace {

using namespace records;


struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // Where the zip64 end record is, when the archive has one.
    std::optional<std::uint64_t> zip64EndAt;
};

// An entry whose sizes live in zip64 fields, as its central record gives them.
struct WideEntry {
    std::uint64_t headerAt = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
};

bool writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    return ::pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The archive writer leaves no comment, so the end record is the file's last 22 bytes.
std::optional<Directory> findDirectory(int fd, std::uint64_t fileSize)
{
    unsigned char end[kEndSize];
    if (fileSize < kEndSize || !readAt(fd, end, sizeof end, fileSize - kEndSize) || load32(end) != kEndSignature) {
        return std::nullopt;
    }
    // The size is at offset 12 and the position at 16, while Directory takes the position first.
    // These 32-bit values stand only when no zip64 locator comes before the end record.
    Directory directory{load32(end + 16), load32(end + 12), std::nullopt};
    const std::uint64_t endAt = fileSize - kEndSize;
    unsigned char locator[kZip64LocatorSize];
    if (endAt >= kZip64LocatorSize && readAt(fd, locator, sizeof locator, endAt - kZip64LocatorSize)
        && load32(locator) == kZip64LocatorSignature) {
        const std::uint64_t zip64EndAt = load64(locator + 8);
        unsigned char zip64End[kZip64EndSize];
        // A locator whose zip64 end record can't be read fails the whole search, since the 32-bit
        // values may then be mere markers.
        if (!readAt(fd, zip64End, sizeof zip64End, zip64EndAt) || load32(zip64End) != kZip64EndSignature) {
            return std::nullopt;
        }
        directory = {load64(zip64End + 48), load64(zip64End + 40), zip64EndAt};
    }
    return directory;
}

// The zip64 extra field among `extra`'s fields, or null.
unsigned char* zip64Field(unsigned char* extra, std::size_t extraSize, std::size_t& fieldSize)
{
    std::size_t at = 0;
    // Each field is a two-byte id, a two-byte size and its data. A timestamp field with 5 data
    // bytes at 0 moves the position to 9; a field that claims more than is left ends the search
    // with null.
    while (at + 4 <= extraSize) {
        const std::size_t size = load16(extra + at + 2);
        if (at + 4 + size > extraSize) {
            return nullptr;
        }
        if (load16(extra + at) == kZip64ExtraId) {
            fieldSize = size;
            return extra + at + 4;
        }
        at += 4 + size;
    }
    return nullptr;
}

void put16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, std::uint32_t value)
{
    put16(at, static_cast<std::uint16_t>(value & 0xffff));
    put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

void put64(unsigned char* at, std::uint64_t value)
{
    put32(at, static_cast<std::uint32_t>(value & 0xffffffff));
    put32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

// Gives every central record the Unix host back and collects the entries whose sizes are wide.
bool mendCentralRecords(std::vector<unsigned char>& records, std::vector<WideEntry>& wide)
{
    std::size_t at = 0;
    while (at < records.size()) {
        if (records.size() - at < kCentralSize || load32(&records[at]) != kCentralSignature) {
            return false;
        }
        unsigned char* record = &records[at];
        const std::size_t nameSize = load16(record + 28);
        const std::size_t extraSize = load16(record + 30);
        const std::size_t commentSize = load16(record + 32);
        if (records.size() - at - kCentralSize < nameSize + extraSize + commentSize) {
            return false;
        }
        put16(record + 4, kMadeByUnix);
        WideEntry entry{load32(record + 42), load32(record + 20), load32(record + 24)};
        // An entry with only its header offset wide is not collected: its sizes fit the local
        // header's 32-bit fields.
        if (entry.compressed == kWide32 || entry.uncompressed == kWide32) {
            std::size_t fieldSize = 0;
            const unsigned char* field = zip64Field(record + kCentralSize + nameSize, extraSize, fieldSize);
            std::size_t used = 0;
            // The field holds only the values whose 32-bit places carry kWide32, in this order.
            // With the compressed size alone marked, it is read at 0 and used becomes 8; with the
            // uncompressed size marked too, the compressed size is at 8.
            for (std::uint64_t* value : {&entry.uncompressed, &entry.compressed, &entry.headerAt}) {
                if (*value != kWide32) {
                    continue;
                }
                if (field == nullptr || fieldSize < used + 8) {
                    return false;
                }
                *value = load64(field + used);
                used += 8;
            }
            wide.push_back(entry);
        }
        at += kCentralSize + nameSize + extraSize + commentSize;
    }
    return true;
}

bool mendLocalHeader(int fd, const WideEntry& entry)
{
    unsigned char fixed[kLocalSize];
    if (!readAt(fd, fixed, sizeof fixed, entry.headerAt) || load32(fixed) != kLocalSignature) {
        return false;
    }
    const std::size_t nameSize = load16(fixed + 26);
    std::vector<unsigned char> extra(load16(fixed + 28));
    if (!readAt(fd, extra.data(), extra.size(), entry.headerAt + kLocalSize + nameSize)) {
        return false;
    }
    std::size_t fieldSize = 0;
    unsigned char* field = zip64Field(extra.data(), extra.size(), fieldSize);
    if (field == nullptr || fieldSize < 16) {
        return false;
    }
    // Both 32-bit sizes are marked even when one would fit, since the field then supplies both: an
    // uncompressed size of 4,294,000,000 fits, its compressed 4,295,300,000 does not.
    put32(fixed + 18, kWide32);
    put32(fixed + 22, kWide32);
    put64(field, entry.uncompressed);
    put64(field + 8, entry.compressed);
    return writeAt(fd, fixed, sizeof fixed, entry.headerAt)
        && writeAt(fd, extra.data(), extra.size(), entry.headerAt + kLocalSize + nameSize);
}

}  // namespace

bool mendZip64Records(const std::filesystem::path& archive)
{
    foundation::UniqueFd file(::open(archive.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        return false;
    }
    const auto directory = findDirectory(file.get(), static_cast<std::uint64_t>(info.st_size));
    // The offset is checked first so the subtraction can't wrap. Together the tests keep the
    // directory inside the file, which also bounds the buffer below by the file's size.
    if (!directory || directory->offset > static_cast<std::uint64_t>(info.st_size)
        || directory->size > static_cast<std::uint64_t>(info.st_size) - directory->offset) {
        return false;
    }
    std::vector<unsigned char> records(static_cast<std::size_t>(directory->size));
    std::vector<WideEntry> wide;
    // mendCentralRecords may stop halfway with some records patched, but only in memory; the write
    // happens only if it accepted them all. From then on a failure leaves the file partly mended,
    // and ZipArchiveWriter::finish discards the archive.
    if (!readAt(file.get(), records.data(), records.size(), directory->offset) || !mendCentralRecords(records, wide)
        || !writeAt(file.get(), records.data(), records.size(), directory->offset)) {
        return false;
    }
    for (const WideEntry& entry : wide) {
        if (!mendLocalHeader(file.get(), entry)) {
            return false;
        }
    }
    // The zip64 end record has its own "version made by", after its 4-byte signature and 8-byte
    // size.
    if (directory->zip64EndAt) {
        unsigned char madeBy[2];
        put16(madeBy, kMadeByUnix);
        if (!writeAt(file.get(), madeBy, sizeof madeBy, *directory->zip64EndAt + 12)) {
            return false;
        }
    }
    return file.close() == 0;
}

}  // namespace platform::zip
