#include "platform/media/PhotoAlbum.h"

#include <algorithm>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/foundation/ForEachOnCores.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::media {

namespace fs = std::filesystem;

PhotoAlbum::PhotoAlbum(fs::path folder) : m_folder(std::move(folder)) {}

namespace {

// A regular file of the album's folder, by its name there; its kind is read from its head later.
struct AlbumFile {
    std::string name;
    std::optional<AssetType> type;
};

// The album's folder, open: listed once, then each file opened from it. Owns the open folder.
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& folder) : m_dir(::opendir(folder.c_str())) {}
    ~OpenFolder() {
        if (m_dir) ::closedir(m_dir);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return m_dir ? ::dirfd(m_dir) : -1; }

    // Its regular files (a link counts as the file it leads to) in name order, none if it cannot be
    // read. Names straight from the listing, each entry's kind as the folder records it: only a link
    // or an entry of unrecorded kind is looked up, and no path is made for a file not shown.
    std::vector<AlbumFile> filesInNameOrder() const {
        std::vector<AlbumFile> files;
        if (!m_dir) return files;
        while (const dirent* entry = ::readdir(m_dir)) {
            bool regular = entry->d_type == DT_REG;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                regular = ::fstatat(fd(), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
            }
            if (regular) files.push_back({entry->d_name, std::nullopt});
        }
        std::sort(files.begin(), files.end(), [](const AlbumFile& a, const AlbumFile& b) { return a.name < b.name; });
        return files;
    }

private:
    DIR* m_dir;
};

// What the file holds, from its head: an open from the album's folder (not by its whole path), one
// read, a close. An asset takes its size only when asked.
void readKind(int folder, AlbumFile& file) {
    const foundation::UniqueFd in(::openat(folder, file.name.c_str(), O_RDONLY | O_CLOEXEC));
    file.type = PhotoAsset::typeOfOpenFile(in.get(), file.name);
}

// The file's asset under the filter, or none; a file the library cannot show is named in the log.
std::shared_ptr<PhotoAsset> assetOf(const fs::path& folder, const AlbumFile& file, AssetsFilter filter) {
    if (!file.type) {
        if (file.name.front() != '.') {
            foundation::log("Photo library: skipped " + (folder / file.name).string() + ": neither a JPEG or PNG picture nor a movie");
        }
        return nullptr;
    }
    if (filter == AssetsFilter::AllPhotos && *file.type != AssetType::Photo) return nullptr;
    if (filter == AssetsFilter::AllVideos && *file.type != AssetType::Video) return nullptr;
    return std::make_shared<PhotoAsset>(folder / file.name, *file.type);
}

}  // namespace

std::vector<std::shared_ptr<PhotoAsset>> PhotoAlbum::assets() const {
    const AssetsFilter filter = m_filter;
    const OpenFolder folder(m_folder);
    std::vector<AlbumFile> files = folder.filesInNameOrder();
    // The whole list is wanted at once, so the files are shared out over the cores.
    foundation::forEachOnCores(files.size(), [&files, &folder](std::size_t index) { readKind(folder.fd(), files[index]); });
    std::vector<std::shared_ptr<PhotoAsset>> found;
    for (const AlbumFile& file : files) {
        if (auto asset = assetOf(m_folder, file, filter)) found.push_back(std::move(asset));
    }
    return found;
}

int PhotoAlbum::numberOfAssets() const { return static_cast<int>(assets().size()); }

void PhotoAlbum::enumerateAssets(const AssetHandler& handler) const {
    const AssetsFilter filter = m_filter;
    const OpenFolder folder(m_folder);
    std::vector<AlbumFile> files = folder.filesInNameOrder();
    // The files are looked into in order on this one thread and each asset is handed over as soon as
    // it is known, so a caller can start on the first ones while the rest are still being looked into.
    bool stop = false;
    int index = 0;
    for (AlbumFile& file : files) {
        readKind(folder.fd(), file);
        auto asset = assetOf(m_folder, file, filter);
        if (!asset) continue;
        handler(std::move(asset), index++, stop);
        if (stop) return;
    }
    handler(nullptr, -1, stop);
}

}  // namespace platform::media
