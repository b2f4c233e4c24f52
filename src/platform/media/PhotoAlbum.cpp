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

std::vector<std::shared_ptr<PhotoAsset>> PhotoAlbum::assets() const {
    const AssetsFilter filter = m_filter;
    struct Entry {
        std::string name;
        fs::path path;
        std::optional<AssetType> type;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError)) entries.push_back({it->path().filename().string(), it->path(), std::nullopt});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // What each file holds is read from its head, a file open each: the grid waits for the whole
    // album, so the files are shared out over the cores, opened from the album's folder rather than
    // by their whole paths, and only read (an asset takes its size when asked).
    const foundation::UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    foundation::forEachOnCores(entries.size(), [&entries, &folder](std::size_t index) {
        Entry& entry = entries[index];
        const foundation::UniqueFd file(::openat(folder.get(), entry.name.c_str(), O_RDONLY | O_CLOEXEC));
        entry.type = PhotoAsset::typeOfOpenFile(file.get(), entry.name);
    });
    std::vector<std::shared_ptr<PhotoAsset>> found;
    for (Entry& entry : entries) {
        if (!entry.type) {
            // A file the library cannot show stays out of the album; the log says which one.
            if (entry.name.front() != '.') {
                foundation::log("Photo library: skipped " + entry.path.string() + ": neither a JPEG or PNG picture nor a movie");
            }
            continue;
        }
        if (filter == AssetsFilter::AllPhotos && *entry.type != AssetType::Photo) continue;
        if (filter == AssetsFilter::AllVideos && *entry.type != AssetType::Video) continue;
        found.push_back(std::make_shared<PhotoAsset>(std::move(entry.path), *entry.type));
    }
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
