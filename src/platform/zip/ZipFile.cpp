#include "platform/zip/ZipFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/foundation/DeviceFaults.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

// What an item that is neither file nor folder is, which the zip leaves out.
std::optional<LeftOutKind> specialKind(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return LeftOutKind::Pipe;
    }
    if (S_ISSOCK(mode)) {
        return LeftOutKind::Socket;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return LeftOutKind::Device;
    }
    return std::nullopt;
}

}  // namespace

foundation::Result<WholeArchive> zipOneFile(const std::filesystem::path& file, const std::filesystem::path& archive,
    const ZipProgress& progress)
{
    const std::string entryName = file.filename().string();
    // Told by its type before anything opens it: a pipe's open waits for a writer.
    struct stat info {};
    int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::ReadFile, file);
    if (refused == 0 && ::stat(file.c_str(), &info) != 0) {
        refused = errno;
    }
    if (refused != 0) {
        return zipSourceError("", refused);
    }
    if (const auto kind = specialKind(info.st_mode)) {
        progress.leftOut(entryName, *kind);
        return zipError(ZipErrorCode::NothingToZip, entryName);
    }
    ZipArchiveWriter writer;
    if (auto opened = writer.open(archive); !opened) {
        return opened.error();
    }
    if (auto added = writer.addFile(file, entryName, progress); !added) {
        writer.discard();
        return added.error();
    }
    return writer.finish();
}

}  // namespace platform::zip
