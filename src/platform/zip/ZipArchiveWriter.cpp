#include "platform/zip/ZipArchiveWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/foundation/ScratchMark.h"
#include "platform/zip/DosTime.h"
#include "platform/zip/EntryName.h"
#include "platform/zip/LittleEndian.h"
#include "platform/zip/ZipRecords.h"
#include "platform/zip/WorkerCount.h"
#include "platform/zip/Zip64End.h"
#include "platform/zip/Zip64Mending.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

using namespace records;

constexpr std::uint64_t kZip64Threshold = 0xffffffffULL;
// What deflating may add to incompressible data at worst (a few bytes per stored block of at most
// 64 KiB, and the blocks' joins), taken generously: an entry whose written form could pass 4 GiB
// needs its zip64 fields from its local header on, which is written before its data.
constexpr std::uint64_t kDeflateGrowthDivisor = 1024;
constexpr std::uint64_t kDeflateGrowthMargin = 1 << 20;
constexpr int kMemoryLevel = 8;
constexpr uLong kDosFolderAttribute = 0x10;

bool mayPassFourGigabytes(std::uint64_t inputSize)
{
    return inputSize >= kZip64Threshold - kDeflateGrowthMargin - inputSize / kDeflateGrowthDivisor;
}

// The extended timestamp field: the modification time in UTC seconds, which readers prefer to the
// DOS time's local two-second steps. Its 32 bits are read as unsigned by most readers, so a time
// after January 2038 goes in as it is; a time before 1970 gets none, since readers would put it in
// 2096 or pass over it: the DOS time's 1980, its earliest, then stands for it alike everywhere.
std::string timestampField(std::time_t modified)
{
    std::string field;
    if (modified < 0 || modified > static_cast<std::time_t>(UINT32_MAX)) {
        return field;
    }
    append16(field, kTimestampExtraId);
    append16(field, 5);
    field += static_cast<char>(kTimestampHasModified);
    append32(field, static_cast<std::uint32_t>(modified));
    return field;
}

// The flag that says a name is UTF-8, only for a name that is: a Linux name may be any bytes, and
// readers that trust the flag fail on a name it lies about.
uLong nameFlags(const std::string& name)
{
    return !isAscii(name) && isUtf8(name) ? kUtf8NameFlag : 0;
}

}  // namespace

ZipArchiveWriter::~ZipArchiveWriter()
{
    discard();
}

foundation::Status ZipArchiveWriter::open(const std::filesystem::path& archive)
{
    discard();
    const std::filesystem::path folder = archive.parent_path().empty() ? "." : archive.parent_path();
    std::string pattern = (folder / ".velt-zip-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return zipSystemError(ZipErrorCode::CannotCreate, archive.string(), errno);
    }
    foundation::ScratchMark::set(fd, pattern);
    ::fchmod(fd, 0644);
    m_output.adopt(foundation::UniqueFd(fd), pattern);
    m_temporary = pattern;
    zlib_filefunc64_def functions = m_output.functions();
    m_zip = zipOpen2_64(m_temporary.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (m_zip == nullptr) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        return zipError(ZipErrorCode::CannotCreate, archive.string() + ": cannot start the archive");
    }
    m_destination = archive;
    m_spoiled = false;
    m_entryCount = 0;
    m_zip64Entries = false;
    return foundation::Status::success();
}

void ZipArchiveWriter::discard()
{
    if (m_zip != nullptr) {
        zipClose(m_zip, nullptr);
        m_zip = nullptr;
    }
    if (!m_temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
        m_temporary.clear();
    }
}

foundation::Error ZipArchiveWriter::writeFailure(const std::string& what) const
{
    // The archive's own writes keep their errno (a full device, a read-only one), which tells the person
    // why; the words are for the log.
    const int code = m_output.systemCode();
    return code != 0 ? zipSystemError(ZipErrorCode::CannotWrite, what, code) : zipError(ZipErrorCode::CannotWrite, what);
}

foundation::Status ZipArchiveWriter::spoil(foundation::Error error)
{
    m_spoiled = true;
    return error;
}

foundation::Result<WholeArchive> ZipArchiveWriter::finish()
{
    if (m_zip == nullptr) {
        return zipError(ZipErrorCode::NotOpen, "no archive is open");
    }
    if (m_spoiled) {
        discard();
        return zipError(ZipErrorCode::CannotWrite, m_destination.string() + ": abandoned after a failed entry");
    }
    const bool wide = m_zip64Entries || m_output.end() >= kZip64Threshold;
    const int closed = zipClose(m_zip, nullptr);
    m_zip = nullptr;
    if (closed != ZIP_OK || !addZip64EndRecords(m_temporary, m_entryCount) || (wide && !mendZip64Records(m_temporary))) {
        discard();
        return writeFailure(m_destination.string() + ": the archive could not be finished");
    }
    return WholeArchive(std::exchange(m_temporary, {}), m_destination);
}

foundation::Status ZipArchiveWriter::close()
{
    auto whole = finish();
    if (!whole) {
        return whole.error();
    }
    return whole.value().takeFreeName();
}

foundation::Status ZipArchiveWriter::addFile(const std::filesystem::path& source, const std::string& entryName, const ZipProgress& progress)
{
    return addFiles({SourceFile{source, entryName}}, progress, 1);
}

foundation::Status ZipArchiveWriter::addFolder(const FolderEntry& folder)
{
    zip_fileinfo info{};
    info.tmz_date = dosTimeFromUnix(folder.modified);
    info.external_fa = (static_cast<uLong>(S_IFDIR | (folder.mode & 07777)) << 16) | kDosFolderAttribute;
    return addStored(folder.entryName + "/", info, folder.modified, {});
}

foundation::Status ZipArchiveWriter::addLink(const LinkEntry& link)
{
    zip_fileinfo info{};
    info.tmz_date = dosTimeFromUnix(link.modified);
    info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
    return addStored(link.entryName, info, link.modified, link.target);
}

foundation::Status ZipArchiveWriter::addStored(const std::string& name, const zip_fileinfo& info, std::time_t modified,
    const std::string& data)
{
    if (m_zip == nullptr) {
        return zipError(ZipErrorCode::NotOpen, "no archive is open");
    }
    const std::string timestamp = timestampField(modified);
    const auto timestampSize = static_cast<uInt>(timestamp.size());
    if (zipOpenNewFileInZip4_64(m_zip, name.c_str(), &info, timestamp.data(), timestampSize, timestamp.data(), timestampSize,
            nullptr, 0, 0, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, nameFlags(name), 0)
            != ZIP_OK
        || (!data.empty() && zipWriteInFileInZip(m_zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK)
        || zipCloseFileInZip(m_zip) != ZIP_OK) {
        return spoil(writeFailure(name + ": cannot write the entry"));
    }
    ++m_entryCount;
    return foundation::Status::success();
}

foundation::Status ZipArchiveWriter::openEntry(const SourceFile& source, const SourceFacts& facts)
{
    zip_fileinfo info{};
    info.tmz_date = dosTimeFromUnix(facts.modified);
    info.external_fa = static_cast<uLong>(S_IFREG | facts.mode) << 16;
    const uLong flags = nameFlags(source.entryName);
    const int zip64 = mayPassFourGigabytes(facts.size) ? 1 : 0;
    m_zip64Entries = m_zip64Entries || zip64 != 0;
    const std::string timestamp = timestampField(facts.modified);
    const auto timestampSize = static_cast<uInt>(timestamp.size());
    const int opened = zipOpenNewFileInZip4_64(m_zip, source.entryName.c_str(), &info, timestamp.data(), timestampSize,
        timestamp.data(), timestampSize, nullptr,
        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, flags, zip64);
    if (opened != ZIP_OK) {
        return spoil(writeFailure(source.entryName + ": cannot start the entry"));
    }
    return foundation::Status::success();
}

foundation::Status ZipArchiveWriter::addFiles(const std::vector<SourceFile>& sources, const ZipProgress& progress, unsigned threads)
{
    if (m_zip == nullptr) {
        return zipError(ZipErrorCode::NotOpen, "no archive is open");
    }
    if (m_spoiled) {
        return zipError(ZipErrorCode::CannotWrite, m_destination.string() + ": abandoned after a failed entry");
    }
    // The threads start reading and compressing while the sizes for the progress are added up.
    ParallelDeflater deflater(sources, zipWorkerCount(threads));
    std::uint64_t total = 0;
    for (const SourceFile& source : sources) {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(source.path, ignored);
        total += ignored ? 0 : size;
    }
    bool entryOpen = false;
    uLong crc = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t done = 0;
    progress.report(0, total);
    while (auto block = deflater.next()) {
        if (progress.cancelled()) {
            deflater.stop();
            const auto cancelled = zipError(ZipErrorCode::Cancelled, "zip cancelled");
            return entryOpen ? spoil(cancelled) : cancelled;
        }
        if (block->error) {
            deflater.stop();
            return entryOpen ? spoil(*block->error) : foundation::Status(*block->error);
        }
        const SourceFile& source = sources[block->source];
        if (block->first) {
            if (auto opened = openEntry(source, block->facts); !opened) {
                deflater.stop();
                return opened;
            }
            entryOpen = true;
            crc = 0;
            entrySize = 0;
        }
        const std::size_t length = block->input.size();
        if (!block->output.empty()
            && zipWriteInFileInZip(m_zip, block->output.data(), static_cast<unsigned>(block->output.size())) != ZIP_OK) {
            deflater.stop();
            return spoil(writeFailure(m_destination.string() + ": write failed"));
        }
        crc = crc32_combine(crc, block->crc, static_cast<z_off_t>(length));
        entrySize += length;
        if (block->last) {
            entryOpen = false;
            if (zipCloseFileInZipRaw64(m_zip, entrySize, crc) != ZIP_OK) {
                deflater.stop();
                return spoil(writeFailure(source.entryName + ": cannot finish the entry"));
            }
            ++m_entryCount;
            if (block->grew) {
                progress.grew(source.entryName);
            }
        }
        done += length;
        progress.report(done, total);
    }
    return foundation::Status::success();
}

}  // namespace platform::zip
