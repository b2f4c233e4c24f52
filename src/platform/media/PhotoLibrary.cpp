/*
 * Keeps albums as folders below one root, with blocking and asynchronous ways to list them and to
 * save pictures. The asynchronous calls run the blocking albums and saveNow in the background on
 * their own copy of the library or its root, so the calling object need not outlive the work. The
 * background step leaves its outcome in a shared slot, which the callback reads afterwards.
 */
#include "platform/media/PhotoLibrary.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ImageEncoding.h"
#include "platform/media/NewFileWriter.h"

namespace platform::media {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::Result;

namespace {

std::optional<fs::path>& configuredRoot() {
    static std::optional<fs::path> root;
    return root;
}

constexpr const char* kRecovery = "Check that the photo library folder exists and can be read, then try again.";

// Four digits are a minimum, not a limit: 7 gives IMG_0007.png and 12345 gives IMG_12345.png.
std::string photoFileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.png", n);
    return name;
}

}  // namespace

// The default root is read once here, so a later setDefaultRoot does not move this library.
PhotoLibrary::PhotoLibrary() : m_root(defaultRoot()) {}

PhotoLibrary::PhotoLibrary(fs::path root) : m_root(std::move(root)) {}

fs::path PhotoLibrary::defaultRoot() {
    if (configuredRoot()) return *configuredRoot();
    return foundation::AppHome::current().photoLibrary();
}

// Passing none sends new libraries back to the application home's folder.
void PhotoLibrary::setDefaultRoot(std::optional<fs::path> root) { configuredRoot() = std::move(root); }

bool PhotoLibrary::isListedAlbumName(std::string_view name) { return !name.empty() && name.front() != '.'; }

Result<std::vector<std::shared_ptr<PhotoAlbum>>> PhotoLibrary::albums() const {
    std::vector<std::shared_ptr<PhotoAlbum>> found;
    std::error_code ec;
    // A missing root leaves ec clear and ends here as an empty library. If the check itself fails,
    // ec is set and the iterator below gets to report the error.
    if (!fs::exists(m_root, ec) && !ec) return found;
    fs::directory_iterator it(m_root, ec);
    if (ec) return Error{kErrorDomain, ec.value(), "The photo library cannot be read: " + ec.message()};
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return Error{kErrorDomain, ec.value(), "The photo library cannot be read: " + ec.message()};
        // Kept apart from ec, so an entry whose type cannot be read is skipped instead of failing
        // the whole listing.
        std::error_code entryError;
        const std::string name = it->path().filename().string();
        if (!isListedAlbumName(name) || !it->is_directory(entryError)) continue;
        found.push_back(std::make_shared<PhotoAlbum>(it->path()));
    }
    // Directory iteration has no defined order, so the name order is made here.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    return found;
}

void PhotoLibrary::enumerateAlbums(AlbumHandler handler, FailureHandler failure) const {
    // Shared by the background step that fills it and the delivery that reads it; still empty at
    // delivery means no listing was made, which is reported as a failure.
    auto listing = std::make_shared<std::optional<Result<std::vector<std::shared_ptr<PhotoAlbum>>>>>();
    const fs::path root = m_root;
    auto deliver = [listing, handler = std::move(handler), failure = std::move(failure)] {
        if (!*listing || !(*listing)->ok()) {
            const Error error = *listing ? (*listing)->error() : Error{kErrorDomain, -1, "The photo library was not read."};
            if (failure) failure(PhotoLibraryError{error, kRecovery});
            return;
        }
        // For albums A and B the handler gets A, B, then null; setting stop at B also drops the
        // null. An empty library gives the null call alone.
        bool stop = false;
        for (auto& album : (*listing)->value()) {
            handler(album, stop);
            if (stop) return;
        }
        handler(nullptr, stop);
    };
    // Even when the listing runs inline (tests), the answers arrive on a later turn of the loop.
    foundation::RunLoop::main().post(
        [root, listing, deliver = std::move(deliver)]() mutable {
            foundation::RunLoop::main().runInBackground([root, listing] { *listing = PhotoLibrary(root).albums(); },
                                                        std::move(deliver), "photo library: list albums");
        },
        "photo library: enumerate albums");
}

Result<std::shared_ptr<PhotoAlbum>> PhotoLibrary::createAlbum(const std::string& name) const {
    Result<fs::path> folder = foundation::containedChild(m_root, name);
    if (!folder) return Error{kErrorDomain, 2, "The album name \"" + name + "\" cannot be used."};
    std::error_code ec;
    // An existing folder is no error, so this also opens an album already there; a missing root is
    // made along the way.
    fs::create_directories(folder.value(), ec);
    if (ec) return Error{kErrorDomain, ec.value(), "The album \"" + name + "\" cannot be created: " + ec.message()};
    return std::make_shared<PhotoAlbum>(folder.value());
}

// The album comes first, so data that cannot be turned into PNG still leaves a newly made folder
// behind.
Result<fs::path> PhotoLibrary::saveNow(const Bytes& encoded, const std::string& albumName) const {
    Result<std::shared_ptr<PhotoAlbum>> album = createAlbum(albumName);
    if (!album) return album.error();
    Result<Bytes> png = ImageCodec::pngData(encoded);
    if (!png) return png.error();
    return NewFileWriter::write(album.value()->folder(), photoFileName, png.value());
}

void PhotoLibrary::saveImageData(Bytes encoded, const std::string& albumName, SaveCompletion completion) const {
    // Stays empty when the save succeeds, and that is how the completion tells success from
    // failure.
    auto outcome = std::make_shared<std::optional<Error>>();
    foundation::RunLoop::main().runInBackground(
        [library = *this, encoded = std::move(encoded), albumName, outcome] {
            Result<fs::path> saved = library.saveNow(encoded, albumName);
            if (!saved) *outcome = saved.error();
        },
        [outcome, completion = std::move(completion)] {
            if (completion) completion(*outcome);
        },
        "photo library: save image");
}

void PhotoLibrary::saveImage(const ui::Image& image, const std::string& albumName, SaveCompletion completion) const {
    // Encoded on the calling thread; only the resulting bytes go to the background.
    Result<Bytes> png = ImageEncoding::pngData(image);
    if (!png) {
        // Answered on the loop like every other outcome, so callers see one order of events.
        foundation::RunLoop::main().post([error = png.error(), completion = std::move(completion)] {
            if (completion) completion(error);
        });
        return;
    }
    saveImageData(std::move(png.value()), albumName, std::move(completion));
}

}  // namespace platform::media
