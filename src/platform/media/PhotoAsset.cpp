#include "platform/media/PhotoAsset.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/media/ImageEncoding.h"

namespace platform::media {

using foundation::Error;
using foundation::Result;

namespace {
constexpr std::array kPhotoExtensions{".jpg", ".jpeg", ".png"};
constexpr std::array kVideoExtensions{".mov", ".mp4", ".m4v"};

template <typename List>
bool contains(const List& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

PhotoAsset::PhotoAsset(std::filesystem::path file, AssetType type, std::uintmax_t byteSize)
    : m_file(std::move(file)), m_type(type), m_byteSize(byteSize) {}

std::optional<AssetType> PhotoAsset::typeForFileName(const std::filesystem::path& name) {
    const std::string file = name.filename().string();
    if (file.empty() || file.front() == '.') return std::nullopt;
    std::string extension = name.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (contains(kPhotoExtensions, extension)) return AssetType::Photo;
    if (contains(kVideoExtensions, extension)) return AssetType::Video;
    return std::nullopt;
}

Result<Bytes> PhotoAsset::fullResolutionData() const { return ImageCodec::readFile(m_file); }

Result<Bitmap> PhotoAsset::fullResolutionBitmap() const {
    if (m_type != AssetType::Photo) return Error{ImageCodec::kErrorDomain, 8, "A video has no picture to decode."};
    Result<Bytes> data = fullResolutionData();
    if (!data) return data.error();
    return ImageCodec::decode(data.value());
}

Result<Bytes> PhotoAsset::thumbnailPngData() const {
    std::lock_guard lock(m_mutex);
    if (m_thumbnail) return *m_thumbnail;
    if (m_type != AssetType::Photo) return Error{ImageCodec::kErrorDomain, 8, "A video has no picture to decode."};
    Result<Bytes> data = fullResolutionData();
    if (!data) return data.error();
    Result<Bitmap> small = ImageCodec::decodeThumbnail(data.value(), kThumbnailSide);
    if (!small) return small.error();
    Result<Bytes> png = ImageCodec::encodePng(small.value());
    if (png) m_thumbnail = png.value();
    return png;
}

Result<ui::Image> PhotoAsset::thumbnail() const {
    Result<Bytes> png = thumbnailPngData();
    if (!png) return png.error();
    return ImageEncoding::imageWithData(imageName() + "#thumbnail", std::move(png.value()));
}

Result<ui::Image> PhotoAsset::fullResolutionImage() const {
    if (m_type != AssetType::Photo) return Error{ImageCodec::kErrorDomain, 8, "A video has no picture to decode."};
    return ImageEncoding::imageWithContentsOfFile(m_file, imageName());
}

std::string PhotoAsset::imageName() const {
    return m_file.parent_path().filename().string() + "/" + m_file.filename().string();
}

}  // namespace platform::media
