#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"

namespace platform::media {

enum class AssetType { Photo, Video };

// One picture or video of the photo library: a file inside an album folder. Screens hold assets by
// shared pointer, so a photo handed to another screen stays usable after the library object is gone.
class PhotoAsset {
public:
    static constexpr int kThumbnailSide = 160;

    // Without a size, the file's size is taken when first asked.
    PhotoAsset(std::filesystem::path file, AssetType type);
    PhotoAsset(std::filesystem::path file, AssetType type, std::uintmax_t byteSize);

    // Photo or video by what the file holds, never by its name: JPEG and PNG pictures are photos, MPEG-4
    // and QuickTime movies are videos; none for anything else (other picture formats, which the program
    // cannot draw, included) and for hidden files.
    static std::optional<AssetType> typeForContent(std::span<const std::uint8_t> head);
    static std::optional<AssetType> typeOfFile(const std::filesystem::path& file);
    // The same for a file already open (negative: none), read from its start; its name still says
    // whether it is hidden.
    static std::optional<AssetType> typeOfOpenFile(int fd, const std::string& name);
    // How a made thumbnail carries its picture: PNG where the bytes are handed on as PNG, JPEG where
    // they are only drawn (several times faster to make).
    enum class ThumbnailEncoding { Png, Jpeg };
    // An image named `name` of the picture at most `side` pixels on its longer side; made anew on every
    // call (thumbnail keeps its one).
    foundation::Result<ui::Image> makeThumbnail(int side, std::string name, ThumbnailEncoding encoding = ThumbnailEncoding::Png) const;

    AssetType type() const { return m_type; }
    const std::filesystem::path& path() const { return m_file; }
    std::string defaultRepresentationFileName() const { return m_file.filename().string(); }
    // The size given, or else the file's size when first asked, then kept (0 if it cannot be read): an
    // album lists every file it holds before its grid is drawn, and only the few photos handed on are
    // ever asked.
    std::uintmax_t defaultRepresentationSize() const;

    foundation::Result<Bytes> fullResolutionData() const;
    foundation::Result<Bitmap> fullResolutionBitmap() const;
    // PNG data of a picture at most kThumbnailSide on its longer side; made once, then kept.
    foundation::Result<Bytes> thumbnailPngData() const;

    // As images for the screen tree, named "<album>/<file>" and "<album>/<file>#thumbnail", so two
    // fetches of the same picture compare equal.
    foundation::Result<ui::Image> thumbnail() const;
    foundation::Result<ui::Image> fullResolutionImage() const;

private:
    std::string imageName() const;

    std::filesystem::path m_file;
    AssetType m_type;
    // Its own lock, so asking the size never waits for a thumbnail being made.
    mutable std::mutex m_sizeMutex;
    mutable std::optional<std::uintmax_t> m_byteSize;
    mutable std::mutex m_mutex;
    mutable std::optional<ui::Image> m_thumbnail;
};

}  // namespace platform::media
