#include "platform/media/PhotoAlbum.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>

#include "platform/foundation/ForEachOnCores.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::media {

namespace fs = std::filesystem;

PhotoAlbum::PhotoAlbum(fs::path folder) : m_folder(std::move(folder)) {}

namespace {

// A regular file of the album's folder, in name order; its kind is read from its head later.
struct AlbumFile {
    std::string name;
    fs::path path;
    std::optional<AssetType> type;
};

std::vector<AlbumFile> filesInNameOrder(const fs::path& folder) {
    std::vector<AlbumFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError)) files.push_back({it->path().filename().string(), it->path(), std::nullopt});
    }
    std::sort(files.begin(), files.end(), [](const AlbumFile& a, const AlbumFile& b) { return a.name < b.name; });
    return files;
}

// What the file holds, from its head: an open from the album's folder (not by its whole path), one
// read, a close. An asset takes its size only when asked.
void readKind(int folder, AlbumFile& file) {
    const foundation::UniqueFd in(::openat(folder, file.name.c_str(), O_RDONLY | O_CLOEXEC));
    file.type = PhotoAsset::typeOfOpenFile(in.get(), file.name);
}

// The file's asset under the filter, or none; a file the library cannot show is named in the log.
std::shared_ptr<PhotoAsset> assetOf(AlbumFile& file, AssetsFilter filter) {
    if (!file.type) {
        if (file.name.front() != '.') {
            foundation::log("Photo library: skipped " + file.path.string() + ": neither a JPEG or PNG picture nor a movie");
        }
        return nullptr;
    }
    if (filter == AssetsFilter::AllPhotos && *file.type != AssetType::Photo) return nullptr;
    if (filter == AssetsFilter::AllVideos && *file.type != AssetType::Video) return nullptr;
    return std::make_shared<PhotoAsset>(std::move(file.path), *file.type);
}

}  // namespace

std::vector<std::shared_ptr<PhotoAsset>> PhotoAlbum::assets() const {
    const AssetsFilter filter = m_filter;
    std::vector<AlbumFile> files = filesInNameOrder(m_folder);
    // The whole list is wanted at once, so the files are shared out over the cores.
    const foundation::UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    foundation::forEachOnCores(files.size(), [&files, &folder](std::size_t index) { readKind(folder.get(), files[index]); });
    std::vector<std::shared_ptr<PhotoAsset>> found;
    for (AlbumFile& file : files) {
        if (auto asset = assetOf(file, filter)) found.push_back(std::move(asset));
    }
    return found;
}

int PhotoAlbum::numberOfAssets() const { return static_cast<int>(assets().size()); }

void PhotoAlbum::enumerateAssets(const AssetHandler& handler) const {
    const AssetsFilter filter = m_filter;
    std::vector<AlbumFile> files = filesInNameOrder(m_folder);
    // The files are looked into in order on this one thread and each asset is handed over as soon as
    // it is known, so a caller can start on the first ones while the rest are still being looked into.
    const foundation::UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool stop = false;
    int index = 0;
    for (AlbumFile& file : files) {
        readKind(folder.get(), file);
        auto asset = assetOf(file, filter);
        if (!asset) continue;
        handler(std::move(asset), index++, stop);
        if (stop) return;
    }
    handler(nullptr, -1, stop);
}

}  // namespace platform::media
