#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/PhotoLibraryError.h"
#include "platform/ui/Image.h"

namespace platform::media {

// The device's photo library, kept as folders: every folder below the root is an album, every
// picture or video file in it an asset. Screens make one per use; albums and assets live on their own.
class PhotoLibrary {
public:
    static constexpr const char* kErrorDomain = "PhotoLibrary";

    // Called for each album, then once with none at the end unless `stop` was set.
    using AlbumHandler = std::function<void(std::shared_ptr<PhotoAlbum> album, bool& stop)>;
    using FailureHandler = std::function<void(const PhotoLibraryError& error)>;
    using SaveCompletion = std::function<void(const std::optional<foundation::Error>& error)>;

    PhotoLibrary();
    explicit PhotoLibrary(std::filesystem::path root);

    // The folder that new libraries use: the configured one, else the application home's PhotoLibrary/.
    static std::filesystem::path defaultRoot();
    static void setDefaultRoot(std::optional<std::filesystem::path> root);

    const std::filesystem::path& root() const { return m_root; }

    // Whether a folder of this name is listed as an album; a hidden folder (".name") never is.
    static bool isListedAlbumName(std::string_view name);

    // Albums in name order. A missing root is an empty library; a root that is not a readable
    // folder is a failure.
    foundation::Result<std::vector<std::shared_ptr<PhotoAlbum>>> albums() const;
    // Lists in the background and reports on the main run loop, never before this call returns.
    void enumerateAlbums(AlbumHandler handler, FailureHandler failure) const;

    // The album of that name, made when missing. The name is one path component chosen by the user.
    foundation::Result<std::shared_ptr<PhotoAlbum>> createAlbum(const std::string& name) const;
    // Stores the picture (JPEG or PNG data) as PNG under a new file name in the named album, creating
    // the album when missing; the completion runs on the main run loop.
    void saveImageData(Bytes encoded, const std::string& albumName, SaveCompletion completion) const;
    // The same for an image of the screen tree (a resource image or one carrying its picture).
    void saveImage(const ui::Image& image, const std::string& albumName, SaveCompletion completion) const;

private:
    foundation::Result<std::filesystem::path> saveNow(const Bytes& encoded, const std::string& albumName) const;

    std::filesystem::path m_root;
};

}  // namespace platform::media
