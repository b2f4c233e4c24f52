#include "platform/zip/ZipFolder.h"

#include <algorithm>
#include <system_error>

#include "platform/zip/ZipArchiveWriter.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

foundation::Result<std::vector<SourceFile>> listFiles(const std::filesystem::path& folder, const std::filesystem::path& archive)
{
    std::error_code error;
    const auto excluded = std::filesystem::weakly_canonical(archive, error);
    std::vector<SourceFile> files;
    std::filesystem::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        // The listing already told each entry's type: asking for it again would be a stat per file.
        const bool link = walk->is_symlink(error);
        if (error) {
            break;
        }
        const bool regular = !link && walk->is_regular_file(error);
        if (error) {
            break;
        }
        if (!regular) {
            continue;
        }
        if (walk->path().filename() == archive.filename() && std::filesystem::weakly_canonical(walk->path(), error) == excluded) {
            continue;
        }
        files.push_back({walk->path(), walk->path().lexically_relative(folder).generic_string()});
    }
    if (error) {
        return zipError(ZipErrorCode::CannotReadSource, folder.string() + ": " + error.message());
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.entryName < b.entryName; });
    return files;
}

}  // namespace

foundation::Status zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
    const ZipProgress& progress, unsigned threads)
{
    auto files = listFiles(folder, archive);
    if (!files) {
        return files.error();
    }
    ZipArchiveWriter writer;
    if (auto opened = writer.open(archive); !opened) {
        return opened;
    }
    if (auto added = writer.addFiles(files.value(), progress, threads); !added) {
        writer.discard();
        return added;
    }
    return writer.close();
}

}  // namespace platform::zip
