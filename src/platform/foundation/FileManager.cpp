#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/ItemRecordCall.h"
#include "platform/foundation/NameWithin.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PosixError.h"
#include "platform/foundation/ScratchMark.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

Error alreadyExists(const fs::path& path) {
    return posixError(EEXIST, "Cannot create " + path.string());
}

Status walk(const fs::path& folder, const std::string& prefix, std::vector<std::string>& out) {
    Result<std::vector<std::string>> names = FileManager::contentsOfDirectory(folder);
    if (!names) return names.error();
    for (const std::string& name : names.value()) {
        struct stat info {};
        if (::lstat((folder / name).c_str(), &info) != 0) {
            // Gone since the listing: nothing to walk. Any other failure leaves the walk incomplete, and an
            // incomplete walk taken for the whole folder leaves out what it could not reach.
            const int failure = errno;
            if (failure == ENOENT) continue;
            return posixError(failure, "Cannot read attributes of " + (folder / name).string());
        }
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        out.push_back(relative);
        if (S_ISDIR(info.st_mode)) {
            if (Status status = walk(folder / name, relative, out); !status) return status;
        }
    }
    return Status::success();
}

Status writeCopy(int source, int target, const fs::path& from, const fs::path& to, const struct stat& info) {
    char buffer[128 * 1024];
    for (;;) {
        ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return posixError(errno, "Cannot read " + from.string());
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = ::write(target, buffer + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return posixError(errno, "Cannot write " + to.string());
            done += written;
        }
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(target, info.st_mode & 07777) != 0 || ::futimens(target, times) != 0) {
        return posixError(errno, "Cannot set attributes of " + to.string());
    }
    return Status::success();
}

// The copy is made under a temporary name beside the target and given its name only when whole, so a
// program stopped in the middle never leaves half a file under the name of a finished one.
Status copyFileContents(const fs::path& from, const fs::path& to, const struct stat& info) {
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) return posixError(errno, "Cannot open " + from.string());
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) return posixError(EEXIST, "Cannot create " + to.string());
    std::string temporary = (to.parent_path() / nameWithin("." + to.filename().string(), ".copy-XXXXXX")).string();
    Status status;
    {
        UniqueFd target(::mkostemp(temporary.data(), O_CLOEXEC));
        if (target.get() < 0) return posixError(errno, "Cannot create " + to.string());
        ScratchMark::set(target.get(), temporary);
        status = writeCopy(source.get(), target.get(), from, to, info);
    }
    // No replace: a file that appeared under the name meanwhile is kept, as the exclusive create did.
    if (status.ok() && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        status = posixError(errno, "Cannot create " + to.string());
    }
    if (!status.ok()) ::unlink(temporary.c_str());
    else ScratchMark::clear(to);
    return status;
}

// Across file systems only the program's own temporary file moves (a download received in its
// temporary folder): copied under the name, never over what has it, then dropped where it was. Any other
// source would be removed here by its path alone, while it lies among the person's items.
Status moveTemporaryAcross(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return posixError(errno, "Cannot move " + from.string());
    if (!S_ISREG(info.st_mode)) return posixError(EXDEV, "Cannot move " + from.string() + " to " + to.string());
    if (Status copied = copyFileContents(from, to, info); !copied) return copied;
    AppHome::current().removeTemporary(from);
    return Status::success();
}

}  // namespace

bool FileManager::fileExists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::directoryExists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Names straight from readdir: a folder of 100,000 entries must not build a path for each.
Result<std::vector<std::string>> FileManager::contentsOfDirectory(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return posixError(errno, "Cannot list " + folder.string());
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) return posixError(failure, "Cannot list " + folder.string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

constexpr std::size_t kMostEntriesReservedAtOnce = 1 << 20;

WallTime wallTime(const struct timespec& time) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(time.tv_sec) +
                                                                   std::chrono::nanoseconds(time.tv_nsec)));
}

FileType fileType(mode_t mode) {
    return S_ISDIR(mode) ? FileType::Folder : S_ISREG(mode) ? FileType::Regular : S_ISLNK(mode) ? FileType::SymbolicLink : FileType::Other;
}

// Fills in what the entry's own stat tells (`where` names it relative to `folderFd`); a link is asked
// once more, for what it points at.
void describe(int folderFd, const char* where, DirectoryEntry& entry) {
    entry.described = true;
    struct stat info {};
    if (::fstatat(folderFd, where, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since it was listed: nothing to show beside its name.
        if (entry.type == FileType::Regular) entry.type = FileType::Other;
        entry.vanished = true;
        return;
    }
    entry.type = fileType(info.st_mode);
    // A named pipe, a socket or a device holds no bytes of its own: it shows a size of 0 and its date.
    if (entry.type == FileType::Regular || entry.type == FileType::Other) {
        entry.size = entry.type == FileType::Regular ? static_cast<std::uint64_t>(info.st_size) : 0;
        entry.modificationDate = wallTime(info.st_mtim);
    }
    if (entry.type == FileType::SymbolicLink) {
        struct stat target {};
        entry.isFolder = ::fstatat(folderFd, where, &target, 0) == 0 && S_ISDIR(target.st_mode);
    } else {
        entry.isFolder = entry.type == FileType::Folder;
    }
}

}  // namespace

Result<std::vector<DirectoryEntry>> FileManager::entriesOfDirectory(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return posixError(errno, "Cannot list " + folder.string());
    std::vector<DirectoryEntry> entries;
    // Room for every entry at once, so that a folder of many thousand entries is not moved from one
    // growing buffer into the next, each of them fresh memory the system must map in. A folder's size
    // bounds its entries on the usual file systems (an entry takes at least 12 bytes there); where it
    // does not, the list grows as it needs.
    if (struct stat info {}; ::fstat(::dirfd(dir), &info) == 0 && info.st_size > 0) {
        entries.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) / 12, kMostEntriesReservedAtOnce));
    }
    errno = 0;
    while (const dirent* found = ::readdir(dir)) {
        const std::string_view name = found->d_name;
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        entries.push_back(entryOfListedType(::dirfd(dir), std::string(name), found->d_type));
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) return posixError(failure, "Cannot list " + folder.string());
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

DirectoryEntry FileManager::entryOfListedType(int folderFd, std::string name, unsigned char recordedType) {
    DirectoryEntry entry;
    entry.name = std::move(name);
    switch (recordedType) {
        case DT_DIR:
            entry.type = FileType::Folder;
            entry.isFolder = true;
            entry.described = true;
            break;
        case DT_REG:
            entry.type = FileType::Regular;
            break;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            // Its date, like a file's size and date, is read when its row is.
            entry.type = FileType::Other;
            break;
        case DT_LNK:
        case DT_UNKNOWN:
            // Whether a link leads to a folder, and what an entry of a file system that records no
            // types is, only a stat tells.
            describe(folderFd, entry.name.c_str(), entry);
            break;
        default:
            entry.described = true;
            break;
    }
    return entry;
}

void FileManager::describeEntry(const fs::path& folder, DirectoryEntry& entry) {
    if (entry.described) return;
    describe(AT_FDCWD, (folder / entry.name).c_str(), entry);
}

Result<std::vector<std::string>> FileManager::subpathsOfDirectory(const fs::path& folder) {
    std::vector<std::string> paths;
    if (Status status = walk(folder, {}, paths); !status) return status.error();
    return paths;
}

namespace {

FileAttributes attributesFrom(const struct stat& info) {
    FileAttributes attributes;
    attributes.type = fileType(info.st_mode);
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    attributes.modificationDate = wallTime(info.st_mtim);
    attributes.statusChangeDate = wallTime(info.st_ctim);
    attributes.inode = static_cast<std::uint64_t>(info.st_ino);
    attributes.permissions = info.st_mode & 07777;
    return attributes;
}

WallTime wallTime(const struct statx_timestamp& time) { return wallTime(timespec{time.tv_sec, time.tv_nsec}); }

FileAttributes attributesFrom(const struct statx& info) {
    FileAttributes attributes;
    attributes.type = fileType(info.stx_mode);
    attributes.size = info.stx_size;
    attributes.modificationDate = wallTime(info.stx_mtime);
    attributes.statusChangeDate = wallTime(info.stx_ctime);
    attributes.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME)
        attributes.bornNanoseconds = static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec;
    attributes.permissions = info.stx_mode & 07777;
    return attributes;
}

}  // namespace

Result<FileAttributes> FileManager::attributesOfItem(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return posixError(errno, "Cannot read attributes of " + path.string());
    return attributesFrom(info);
}

Result<std::vector<std::pair<std::string, FileAttributes>>> FileManager::contentsOfDirectoryWithAttributes(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return posixError(errno, "Cannot list " + folder.string());
    std::vector<std::pair<std::string, FileAttributes>> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        struct statx info {};
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        if (readItemRecord(::dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) == 0) {
            entries.emplace_back(std::string(name), attributesFrom(info));
        } else if (const int failure = errno; failure != ENOENT) {
            // A folder that can be listed but not searched gives every entry this answer: left out, its
            // items would read as deleted to whoever walks it.
            Error error = posixError(failure, "Cannot read attributes of " + (folder / name).string());
            ::closedir(dir);
            return error;
        }
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) return posixError(failure, "Cannot list " + folder.string());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

Status FileManager::setModificationDate(const fs::path& path, WallTime date) {
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()), static_cast<long>((sinceEpoch - seconds).count())}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return posixError(errno, "Cannot set the modification date of " + path.string());
    }
    return Status::success();
}

Status FileManager::createDirectory(const fs::path& path, bool withIntermediateDirectories) {
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), 0755) != 0) return posixError(errno, "Cannot create " + path.string());
        return Status::success();
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return posixError(ec.value(), "Cannot create " + path.string());
    if (!directoryExists(path)) return alreadyExists(path);
    return Status::success();
}

Status FileManager::moveItem(const fs::path& from, const fs::path& to) {
    const int error = renameIntoFreeName(from, to);
    if (error == 0) return Status::success();
    if (error == EXDEV && isPathInside(AppHome::current().tmp(), from)) return moveTemporaryAcross(from, to);
    if (error == ENOTEMPTY) return alreadyExists(to);
    return posixError(error, "Cannot move " + from.string() + " to " + to.string());
}

}  // namespace platform::foundation
