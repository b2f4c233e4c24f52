/*
 * Replaces the end record of a finished archive with a zip64 end record, its locator and a new end
 * record, when the entry count is too large for 16 bits. The old end record is read first, since
 * its directory size and offset go into both new end records. The checks come before the single
 * write, so an archive they refuse is left unchanged.
 */
#include "platform/zip/Zip64End.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/UniqueFd.h"
#include "platform/zip/ArchiveDirectory.h"
#include "platform/zip/LittleEndian.h"
#include "platform/zip/ZipRecords.h"

namespace platform::zip {

namespace {

using namespace records;

// The zip64 end record's size as it records it: without its signature and this field.
constexpr std::uint64_t kZip64EndRecordedSize = 44;
constexpr std::uint16_t kZip64Version = 45;
constexpr std::uint16_t kCountInZip64 = 0xffff;
constexpr std::uint64_t kMostEntriesWithoutZip64 = 0xffff;

}  // namespace

bool addZip64EndRecords(const std::filesystem::path& archive, std::uint64_t entryCount)
{
    if (entryCount <= kMostEntriesWithoutZip64) {
        return true;
    }
    foundation::UniqueFd file(::open(archive.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) < kEndSize + kZip64LocatorSize) {
        return false;
    }
    const auto endAt = static_cast<std::uint64_t>(info.st_size) - kEndSize;
    unsigned char end[kEndSize];
    unsigned char locator[kZip64LocatorSize];
    if (!readAt(file.get(), end, sizeof end, endAt) || load32(end) != kEndSignature
        || !readAt(file.get(), locator, sizeof locator, endAt - kZip64LocatorSize)) {
        return false;
    }
    if (load32(locator) == kZip64LocatorSignature) {
        return true;
    }
    // Without a locator, the archive has its directory's size and offset in these 32-bit fields;
    // they are widened for the zip64 record and repeated as they are in the new end record.
    const std::uint32_t directorySize = load32(end + 12);
    const std::uint32_t directoryAt = load32(end + 16);
    std::string records;
    append32(records, kZip64EndSignature);
    append64(records, kZip64EndRecordedSize);
    append16(records, kMadeByUnix);
    append16(records, kZip64Version);
    append32(records, 0);
    append32(records, 0);
    append64(records, entryCount);
    append64(records, entryCount);
    append64(records, directorySize);
    append64(records, directoryAt);
    append32(records, kZip64LocatorSignature);
    append32(records, 0);
    // The zip64 end record starts where the old end record was.
    append64(records, endAt);
    append32(records, 1);
    append32(records, kEndSignature);
    append16(records, 0);
    append16(records, 0);
    append16(records, kCountInZip64);
    append16(records, kCountInZip64);
    append32(records, directorySize);
    append32(records, directoryAt);
    append16(records, 0);
    // 56 + 20 + 22 = 98 bytes go over the old 22, so the file grows by 76; a short write counts as
    // failure.
    const ssize_t wrote = ::pwrite(file.get(), records.data(), records.size(), static_cast<off_t>(endAt));
    return wrote == static_cast<ssize_t>(records.size()) && file.close() == 0;
}

}  // namespace platform::zip
