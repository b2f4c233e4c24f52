#include "platform/zip/ZipFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <unordered_set>
#include <system_error>

#include "platform/foundation/DeviceFaults.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

struct FolderEntry {
    std::string entryName;
    std::time_t modified = 0;
    mode_t mode = 0755;
};

struct Listing {
    std::vector<SourceFile> files;
    // Folders that nothing zipped lies below: only an entry of their own keeps them.
    std::vector<FolderEntry> emptyFolders;
};

std::string parentOf(const std::string& entryName)
{
    const auto slash = entryName.rfind('/');
    return slash == std::string::npos ? std::string() : entryName.substr(0, slash);
}

foundation::Result<Listing> listFiles(const std::filesystem::path& folder, const std::filesystem::path& archive)
{
    std::error_code error;
    const auto excluded = std::filesystem::weakly_canonical(archive, error);
    std::vector<SourceFile> files;
    std::vector<FolderEntry> folders;
    // The entry the walk stands on: a failure to go on names it (a folder that can't be opened is the
    // last entry seen), or the zipped folder itself before any.
    std::string at;
    const auto refused = [](const std::filesystem::path& path) {
        return foundation::DeviceFaults::errnoFor(foundation::DeviceCall::ReadFile, path);
    };
    if (const int code = refused(folder)) error.assign(code, std::generic_category());
    std::filesystem::recursive_directory_iterator walk;
    if (!error) walk = std::filesystem::recursive_directory_iterator(folder, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        at = walk->path().lexically_relative(folder).generic_string();
        // The listing already told each entry's type: asking for it again would be a stat per file.
        const bool link = walk->is_symlink(error);
        if (error) {
            break;
        }
        const bool regular = !link && walk->is_regular_file(error);
        if (error) {
            break;
        }
        if (!link && !regular && walk->is_directory(error)) {
            if (const int code = refused(walk->path())) {
                error.assign(code, std::generic_category());
                break;
            }
            struct stat info {};
            if (::lstat(walk->path().c_str(), &info) == 0) {
                folders.push_back({walk->path().lexically_relative(folder).generic_string(), info.st_mtime, info.st_mode});
            }
            continue;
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
        return zipSourceError(at, error.value());
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.entryName < b.entryName; });
    std::unordered_set<std::string> holding;
    for (const SourceFile& file : files) {
        holding.insert(parentOf(file.entryName));
    }
    for (const FolderEntry& entry : folders) {
        holding.insert(parentOf(entry.entryName));
    }
    std::erase_if(folders, [&](const FolderEntry& entry) { return holding.contains(entry.entryName); });
    std::sort(folders.begin(), folders.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.entryName < b.entryName; });
    return Listing{std::move(files), std::move(folders)};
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
    if (auto added = writer.addFiles(files.value().files, progress, threads); !added) {
        writer.discard();
        return added;
    }
    for (const FolderEntry& entry : files.value().emptyFolders) {
        if (auto added = writer.addFolder(entry.entryName, entry.modified, entry.mode); !added) {
            writer.discard();
            return added;
        }
    }
    return writer.close();
}

}  // namespace platform::zip
