#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/PhotoAsset.h"

namespace platform::media {

enum class AssetsFilter { AllAssets, AllPhotos, AllVideos };

// An album of the photo library: one folder whose pictures and videos are its assets, in the order
// of their file names.
class PhotoAlbum {
public:
    // Called for each asset with its position as soon as that asset is known (the files are looked into
    // in name order), then once with none at the end unless `stop` was set.
    using AssetHandler = std::function<void(std::shared_ptr<PhotoAsset> asset, int index, bool& stop)>;

    explicit PhotoAlbum(std::filesystem::path folder);

    std::string name() const { return m_folder.filename().string(); }
    const std::filesystem::path& folder() const { return m_folder; }

    void setAssetsFilter(AssetsFilter filter) { m_filter = filter; }
    AssetsFilter assetsFilter() const { return m_filter; }

    // Under the current filter. Safe to call from a background thread.
    int numberOfAssets() const;
    std::vector<std::shared_ptr<PhotoAsset>> assets() const;
    void enumerateAssets(const AssetHandler& handler) const;

private:
    std::filesystem::path m_folder;
    std::atomic<AssetsFilter> m_filter{AssetsFilter::AllAssets};
};

}  // namespace platform::media
