#include "platform/zip/ArchiveDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/zip/EntryName.h"
#include "platform/zip/LittleEndian.h"
#include "platform/zip/ZipRecords.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

using namespace records;

// What the first part of a split archive starts with.
constexpr std::uint32_t kSplitSignature = 0x08074b50;
constexpr std::size_t kMaxCommentSize = 0xffff;
constexpr std::uint64_t kSixteenBits = 0xffff;
// The older Unix extra field: access then modification time, UTC seconds.
constexpr std::uint16_t kOldUnixExtraId = 0x5855;
constexpr std::size_t kOldUnixTimesSize = 8;
constexpr std::uint16_t kWide16 = 0xffff;

// Where the central directory is and how many entries it holds, from the end records.
struct DirectoryPlace {
    std::uint64_t entryCount = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // Bytes before the archive proper (a self-extracting stub): every recorded offset is shifted by them.
    std::uint64_t shift = 0;
    // The count came from a zip64 end record; else it is the 16-bit one, which archives of more entries
    // carry cut to its low bits.
    bool wideCount = false;
    // The archive is one of several parts (a split or spanned archive): its directory is not all here.
    bool onePart = false;
};

foundation::Error unreadable(const std::string& shownPath)
{
    return zipError(ZipErrorCode::CannotOpenArchive, shownPath + ": not a readable zip archive");
}

// The end record is the last thing in the file but for a comment of up to 64 KiB; the last
// signature found is taken.
std::optional<std::uint64_t> findEndRecord(int fd, std::uint64_t fileSize, std::vector<unsigned char>& tail)
{
    if (fileSize < kEndSize) {
        return std::nullopt;
    }
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + kMaxCommentSize);
    tail.resize(static_cast<std::size_t>(tailSize));
    if (!readAt(fd, tail.data(), tail.size(), fileSize - tailSize)) {
        return std::nullopt;
    }
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (load32(&tail[at]) == kEndSignature) {
            return fileSize - tailSize + at;
        }
    }
    return std::nullopt;
}

std::optional<DirectoryPlace> locateDirectory(int fd, std::uint64_t fileSize)
{
    std::vector<unsigned char> tail;
    const auto endAt = findEndRecord(fd, fileSize, tail);
    if (!endAt) {
        return std::nullopt;
    }
    const unsigned char* end = &tail[static_cast<std::size_t>(*endAt - (fileSize - tail.size()))];
    DirectoryPlace place{load16(end + 10), load32(end + 12), load32(end + 16), 0};
    std::uint64_t recordAt = *endAt;

    unsigned char locator[kZip64LocatorSize];
    if (*endAt >= kZip64LocatorSize && readAt(fd, locator, sizeof locator, *endAt - kZip64LocatorSize)
        && load32(locator) == kZip64LocatorSignature) {
        std::uint64_t zip64EndAt = load64(locator + 8);
        unsigned char zip64End[kZip64EndSize];
        auto readZip64End = [&] { return readAt(fd, zip64End, sizeof zip64End, zip64EndAt) && load32(zip64End) == kZip64EndSignature; };
        // Bytes put before the archive (a self-extracting stub) move the record from where the locator
        // says; it then lies just before the locator.
        if (!readZip64End()) {
            zip64EndAt = *endAt - kZip64LocatorSize - std::min<std::uint64_t>(*endAt - kZip64LocatorSize, kZip64EndSize);
            if (!readZip64End()) {
                return std::nullopt;
            }
        }
        place = {load64(zip64End + 32), load64(zip64End + 40), load64(zip64End + 48), 0, true};
        recordAt = zip64EndAt;
        if (load32(locator + 16) > 1) {
            place.onePart = true;
            return place;
        }
    } else if (load16(end + 4) != 0 || load16(end + 6) != 0 || load16(end + 8) != load16(end + 10)) {
        place.onePart = true;
        return place;
    }
    if (place.offset > recordAt) {
        return std::nullopt;
    }
    if (place.size > recordAt - place.offset) {
        return std::nullopt;
    }
    place.shift = recordAt - (place.offset + place.size);
    // A gap before the end records is bytes put before the archive, unless the directory starts where
    // recorded: then its recorded size is short (some writers get it wrong), and it runs to the end records.
    unsigned char first[4];
    if (place.shift > 0 && !(readAt(fd, first, sizeof first, place.offset + place.shift) && load32(first) == kCentralSignature)
        && readAt(fd, first, sizeof first, place.offset) && load32(first) == kCentralSignature) {
        place.size += place.shift;
        place.shift = 0;
    }
    return place;
}

// Reads the extra fields the reader uses: zip64 replaces the 32-bit fields marked as too small with
// its values, in the order the format gives them; the extended timestamp gives the modification time.
// A time field's 32 bits are UTC seconds, read unsigned as the other readers read them (7-Zip, bsdtar,
// Go): a time after January 2038 is what writers put there, and the DOS time beside it, local and
// often set apart from it, is no guide to a sign.
bool readExtraFields(ArchiveEntry& entry, const unsigned char* extra, std::size_t extraSize, bool diskWide)
{
    std::size_t at = 0;
    while (at + 4 <= extraSize) {
        const std::uint16_t id = load16(extra + at);
        const std::uint16_t size = load16(extra + at + 2);
        if (at + 4 + size > extraSize) {
            return false;
        }
        const unsigned char* field = extra + at + 4;
        if (id == kZip64ExtraId) {
            std::size_t left = size;
            auto take = [&](std::uint64_t& value) {
                if (value != kWide32) {
                    return true;
                }
                if (left < 8) {
                    return false;
                }
                value = load64(field);
                field += 8;
                left -= 8;
                return true;
            };
            if (!(take(entry.uncompressedSize) && take(entry.compressedSize) && take(entry.headerOffset)
                    && (!diskWide || left >= 4))) {
                return false;
            }
        } else if (id == kTimestampExtraId && size >= kTimestampSize && (field[0] & kTimestampHasModified)) {
            entry.modified = load32(field + 1);
        } else if (id == kOldUnixExtraId && size >= kOldUnixTimesSize && !entry.modified) {
            entry.modified = load32(field + 4);  // after the access time
        }
        at += 4 + size;
    }
    // No zip64 field: a size that reads as all ones is taken as it stands, and checked against the data.
    return true;
}

}  // namespace

bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

foundation::Result<ArchiveDirectory> ArchiveDirectory::open(const std::filesystem::path& archive)
{
    ArchiveDirectory directory;
    directory.m_file = foundation::UniqueFd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!directory.m_file.valid() || ::fstat(directory.m_file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return unreadable(archive.string());
    }
    directory.m_fileSize = static_cast<std::uint64_t>(info.st_size);
    if (auto read = directory.readDirectory(archive.string()); !read) {
        return read.error();
    }
    return directory;
}

foundation::Status ArchiveDirectory::readDirectory(const std::string& shownPath)
{
    const auto place = locateDirectory(m_file.get(), m_fileSize);
    unsigned char start[4];
    const bool firstPart = !place && readAt(m_file.get(), start, sizeof start, 0) && load32(start) == kSplitSignature;
    if (firstPart || (place && place->onePart)) {
        return zipError(ZipErrorCode::SplitArchive,
            "it is one part of a split archive, which is unzipped only once its parts are joined into one archive");
    }
    if (!place) {
        return unreadable(shownPath);
    }
    if (place->entryCount == 0 && place->size == 0) {
        return zipError(ZipErrorCode::EmptyArchive, shownPath + ": the archive has no entries");
    }
    std::vector<unsigned char> records(static_cast<std::size_t>(place->size));
    if (!readAt(m_file.get(), records.data(), records.size(), place->offset + place->shift)) {
        return unreadable(shownPath);
    }
    // The directory is read to its recorded end, whatever the count says: a count that disagrees
    // with it is damage, never a reason to read fewer entries.
    std::size_t at = 0;
    while (at < records.size()) {
        if (records.size() - at < kCentralSize || load32(&records[at]) != kCentralSignature) {
            return unreadable(shownPath);
        }
        const unsigned char* record = &records[at];
        const std::size_t nameSize = load16(record + 28);
        const std::size_t extraSize = load16(record + 30);
        const std::size_t commentSize = load16(record + 32);
        if (records.size() - at - kCentralSize < nameSize + extraSize + commentSize) {
            return unreadable(shownPath);
        }
        ArchiveEntry entry;
        entry.backslashSeparates = hostSeparatesWithBackslash(record[5]);
        entry.flags = load16(record + 8);
        entry.method = load16(record + 10);
        entry.dosTime = load16(record + 12);
        entry.dosDate = load16(record + 14);
        entry.crc = load32(record + 16);
        entry.compressedSize = load32(record + 20);
        entry.uncompressedSize = load32(record + 24);
        entry.externalAttributes = load32(record + 38);
        entry.headerOffset = load32(record + 42);
        const unsigned char* extra = record + kCentralSize + nameSize;
        const std::string_view storedName(reinterpret_cast<const char*>(record + kCentralSize), nameSize);
        entry.storedNameSize = nameSize;
        entry.name = entryNameAsUtf8(storedName, (entry.flags & kUtf8NameFlag) != 0, entry.backslashSeparates, extra, extraSize);
        if (!readExtraFields(entry, extra, extraSize, load16(record + 34) == kWide16)) {
            return unreadable(shownPath);
        }
        entry.headerOffset += place->shift;
        m_entries.push_back(std::move(entry));
        at += kCentralSize + nameSize + extraSize + commentSize;
    }
    const std::uint64_t found = m_entries.size();
    if ((place->wideCount ? found : found & kSixteenBits) != place->entryCount) {
        m_entries.clear();
        return zipError(ZipErrorCode::CannotOpenArchive, shownPath + ": the archive's directory holds " + std::to_string(found)
            + " entries where its end record counts " + std::to_string(place->entryCount));
    }
    return foundation::Status::success();
}

}  // namespace platform::zip
