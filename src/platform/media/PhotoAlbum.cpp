#include "platform/media/PhotoAlbum.h"

#include <algorithm>
#include <system_error>

#include "platform/foundation/Log.h"

namespace platform::media {

namespace fs = std::filesystem;

PhotoAlbum::PhotoAlbum(fs::path folder) : m_folder(std::move(folder)) {}

std::vector<std::shared_ptr<PhotoAsset>> PhotoAlbum::assets() const {
    const AssetsFilter filter = m_filter;
    std::vector<std::shared_ptr<PhotoAsset>> found;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        const auto type = PhotoAsset::typeOfFile(it->path());
        if (!type) {
            // A file the library cannot show stays out of the album; the log says which one.
            if (it->path().filename().string().front() != '.') {
                foundation::log("Photo library: skipped " + it->path().string() + ": neither a JPEG or PNG picture nor a movie");
            }
            continue;
        }
        if (filter == AssetsFilter::AllPhotos && *type != AssetType::Photo) continue;
        if (filter == AssetsFilter::AllVideos && *type != AssetType::Video) continue;
        const std::uintmax_t size = it->file_size(entryError);
        found.push_back(std::make_shared<PhotoAsset>(it->path(), *type, entryError ? 0 : size));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->defaultRepresentationFileName() < b->defaultRepresentationFileName();
    });
    return found;
}

int PhotoAlbum::numberOfAssets() const { return static_cast<int>(assets().size()); }

void PhotoAlbum::enumerateAssets(const AssetHandler& handler) const {
    bool stop = false;
    int index = 0;
    for (auto& asset : assets()) {
        handler(asset, index++, stop);
        if (stop) return;
    }
    handler(nullptr, -1, stop);
}

}  // namespace platform::media
