#include "platform/zip/ExtractionPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "platform/foundation/PathSafety.h"
#include "platform/zip/DosTime.h"
#include "platform/zip/EntryPath.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

constexpr unsigned long kEncryptedFlag = 1;

struct EntryInfo {
    unz_file_info64 info{};
    std::string rawName;
};

foundation::Result<EntryInfo> currentEntry(unzFile archive)
{
    EntryInfo entry;
    if (unzGetCurrentFileInfo64(archive, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return zipError(ZipErrorCode::CannotOpenArchive, "unreadable archive directory");
    }
    entry.rawName.resize(entry.info.size_filename + 1);
    if (unzGetCurrentFileInfo64(archive, &entry.info, entry.rawName.data(), static_cast<uLong>(entry.rawName.size()),
            nullptr, 0, nullptr, 0) != UNZ_OK) {
        return zipError(ZipErrorCode::CannotOpenArchive, "unreadable archive directory");
    }
    entry.rawName.resize(entry.info.size_filename);
    return entry;
}

// Printable form of a refused name: the NUL that may have caused the refusal would cut a message.
std::string shownName(const std::string& raw)
{
    std::string shown;
    for (char c : raw) {
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    }
    return shown;
}

}  // namespace

foundation::Result<ExtractionPlan> ExtractionPlan::read(unzFile archive, const std::filesystem::path& root)
{
    ExtractionPlan plan;
    std::unordered_map<std::string, std::size_t> fileIndex;
    int step = unzGoToFirstFile(archive);
    while (step == UNZ_OK) {
        auto entry = currentEntry(archive);
        if (!entry) {
            return entry.error();
        }
        const unz_file_info64& info = entry.value().info;
        const std::string& raw = entry.value().rawName;
        auto refuse = [&](const std::string& why) { plan.refusals.push_back(shownName(raw) + " (" + why + ")"); };

        const mode_t unixMode = static_cast<mode_t>(info.external_fa >> 16);
        const mode_t type = unixMode & S_IFMT;
        auto path = EntryPath::parse(raw);
        if (!path) {
            refuse(path.error().message);
        } else if (type == S_IFLNK) {
            refuse("symbolic link");
        } else if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            refuse("special file");
        } else if (!foundation::isPathInside(root, root / path.value().relative)) {
            refuse("lands outside the folder");
        } else if (path.value().isFolder || type == S_IFDIR) {
            plan.folders.push_back(path.value().relative);
        } else if (info.flag & kEncryptedFlag) {
            refuse("encrypted");
        } else {
            PlannedFile file;
            file.relative = path.value().relative;
            if (unzGetFilePos64(archive, &file.position) != UNZ_OK) {
                return zipError(ZipErrorCode::CannotOpenArchive, "unreadable archive directory");
            }
            file.size = info.uncompressed_size;
            file.modified = unixTimeFromDos(info.tmu_date);
            const mode_t permissions = unixMode & 0777;
            file.mode = permissions != 0 ? permissions : 0666;
            auto [slot, inserted] = fileIndex.try_emplace(file.relative, plan.files.size());
            if (inserted) {
                plan.totalBytes += file.size;
                plan.files.push_back(std::move(file));
            } else {
                PlannedFile& earlier = plan.files[slot->second];
                plan.totalBytes = plan.totalBytes - earlier.size + file.size;
                earlier = std::move(file);
            }
        }
        step = unzGoToNextFile(archive);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        return zipError(ZipErrorCode::CannotOpenArchive, "unreadable archive directory");
    }
    // Largest first: the threads share out the files in this order, and a large file taken last
    // would keep one thread busy alone while the others stand idle.
    std::stable_sort(plan.files.begin(), plan.files.end(),
        [](const PlannedFile& a, const PlannedFile& b) { return a.size > b.size; });
    return plan;
}

}  // namespace platform::zip
