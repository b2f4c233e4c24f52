/*
 * Zips a folder in two passes: `listItems` walks the whole tree and sorts what it finds into
 * files, folders and links, then `zipFolder` feeds those lists to one `ZipArchiveWriter`. Folders
 * are written first, then files, then links, and the finished archive is handed back for the
 * caller to name. A read error in the walk ends the zip before any archive is begun; an error
 * while adding entries discards the writer's unfinished one.
 */
#include "platform/zip/ZipFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "platform/foundation/DeviceFaults.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

// What the walk found, kept apart by kind because the writer takes each kind through a method of
// its own.
struct Listing {
    std::vector<SourceFile> files;
    std::vector<FolderEntry> folders;
    std::vector<LinkEntry> links;
};

// The kind of an item that is neither file, folder nor link, which the zip leaves out.
LeftOutKind leftOutKind(std::filesystem::file_type type)
{
    switch (type) {
        case std::filesystem::file_type::fifo: return LeftOutKind::Pipe;
        case std::filesystem::file_type::socket: return LeftOutKind::Socket;
        default: return LeftOutKind::Device;
    }
}

foundation::Result<Listing> listItems(const std::filesystem::path& folder, const std::filesystem::path& archive,
    const ZipProgress& progress)
{
    std::error_code error;
    // Resolved once, before the walk, so that a file met under another spelling of the archive's
    // path can still be matched to it.
    const auto excluded = std::filesystem::weakly_canonical(archive, error);
    Listing listing;
    // The entry the walk stands on: a failure to go on names it (a folder that can't be opened is the
    // last entry seen), or the zipped folder itself before any.
    std::string at;
    const auto refused = [](const std::filesystem::path& path) {
        return foundation::DeviceFaults::errnoFor(foundation::DeviceCall::ReadFile, path);
    };
    // The errno is put into `error` so that it leaves by the same exit as the walk's own failures;
    // once it is set, the walk never starts.
    if (const int code = refused(folder)) error.assign(code, std::generic_category());
    std::filesystem::recursive_directory_iterator walk;
    if (!error) walk = std::filesystem::recursive_directory_iterator(folder, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        // Zipping "/x/Trip", the item "/x/Trip/a/b.txt" becomes "a/b.txt".
        at = walk->path().lexically_relative(folder).generic_string();
        // The listing already told each entry's type: asking for it again would be a stat per file.
        const bool link = walk->is_symlink(error);
        if (error) {
            break;
        }
        // Links are ruled out first because `is_regular_file` follows them: a link to a file would
        // otherwise be zipped as that file.
        const bool regular = !link && walk->is_regular_file(error);
        if (error) {
            break;
        }
        const std::filesystem::path& path = walk->path();
        std::string entryName = at;
        if (link) {
            struct stat info {};
            auto target = std::filesystem::read_symlink(path, error);
            if (error || ::lstat(path.c_str(), &info) != 0) {
                // `errno` belongs to `lstat`, which runs only when `read_symlink` succeeded, so
                // `error` has to be looked at first.
                return zipSourceError(at, error ? error.value() : errno);
            }
            listing.links.push_back({std::move(entryName), target.string(), info.st_mtime});
            continue;
        }
        if (!regular && walk->is_directory(error)) {
            // Asked before the next `increment` goes down into this folder, so the failure carries
            // this folder's name.
            if (const int code = refused(path)) {
                error.assign(code, std::generic_category());
                break;
            }
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                return zipSourceError(at, errno);
            }
            listing.folders.push_back({std::move(entryName), info.st_mtime, info.st_mode});
            continue;
        }
        if (!regular) {
            // `is_directory` also answers false when it fails, so an error has to be told apart
            // here from an item of a special kind.
            if (error) {
                break;
            }
            const auto type = walk->symlink_status(error).type();
            if (error) {
                break;
            }
            progress.leftOut(entryName, leftOutKind(type));
            continue;
        }
        // Leaves out an earlier archive standing at the destination inside the folder. The names
        // are compared first, so that paths are resolved only for files that share the archive's
        // name; such a file in another subfolder is still zipped.
        if (path.filename() == archive.filename() && std::filesystem::weakly_canonical(path, error) == excluded) {
            continue;
        }
        listing.files.push_back({path, std::move(entryName)});
    }
    if (error) {
        return zipSourceError(at, error.value());
    }
    // A directory walk promises no order, so sorting gives the same tree the same order of entries
    // each time.
    std::sort(listing.files.begin(), listing.files.end(), [](const SourceFile& a, const SourceFile& b) { return a.entryName < b.entryName; });
    // A folder's entry comes before the entries below it, as other tools write them.
    std::sort(listing.folders.begin(), listing.folders.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.entryName < b.entryName; });
    std::sort(listing.links.begin(), listing.links.end(), [](const LinkEntry& a, const LinkEntry& b) { return a.entryName < b.entryName; });
    return listing;
}

}  // namespace

foundation::Result<WholeArchive> zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
    const ZipProgress& progress, unsigned threads)
{
    // The listing is complete before `open` starts an archive, so the writer's temporary file
    // can't turn up in it when the destination lies inside the folder.
    auto listed = listItems(folder, archive, progress);
    if (!listed) {
        return listed.error();
    }
    const Listing& listing = listed.value();
    ZipArchiveWriter writer;
    if (auto opened = writer.open(archive); !opened) {
        return opened.error();
    }
    // The writer has to be open before this is used: it drops the unfinished archive and passes
    // the first error on.
    auto fail = [&writer](foundation::Status status) -> foundation::Result<WholeArchive> {
        writer.discard();
        return status.error();
    };
    for (const FolderEntry& entry : listing.folders) {
        if (auto added = writer.addFolder(entry); !added) {
            return fail(added);
        }
    }
    if (auto added = writer.addFiles(listing.files, progress, threads); !added) {
        return fail(added);
    }
    for (const LinkEntry& entry : listing.links) {
        if (auto added = writer.addLink(entry); !added) {
            return fail(added);
        }
    }
    return writer.finish();
}

}  // namespace platform::zip
