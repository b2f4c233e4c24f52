/*
 * Decides from a file's first bytes whether it is a photo or a movie, and serves the data,
 * pictures and size of one such file. typeOfFile() opens the file, typeOfOpenFile() reads its head
 * and typeForContent() judges it; the file's extension plays no part. Full-size data and pictures
 * are fetched anew on each call, while the byte size and the thumbnail are kept after first use,
 * each under its own mutex. Methods that need a picture refuse a video before touching the file.
 */
#include "platform/media/PhotoAsset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/UniqueFd.h"
#include "platform/media/ImageEncoding.h"

namespace platform::media {

using foundation::Error;
using foundation::Result;

namespace {

// An MPEG-4 or QuickTime movie starts with a box: four bytes of size, then its four-letter type.
// "ftyp" names the brand; the still-image brands of the same container are pictures we cannot draw.
constexpr std::array<std::string_view, 6> kMovieLeadBoxes{"moov", "mdat", "wide", "free", "skip", "pnot"};
constexpr std::array<std::string_view, 6> kStillImageBrands{"heic", "heix", "mif1", "msf1", "avif", "avis"};
// Enough for the box size in bytes 0 to 3, its type in 4 to 7 and the brand in 8 to 11.
constexpr std::size_t kHeadBytes = 12;

bool isHidden(const std::string& name) { return name.empty() || name.front() == '.'; }

template <typename List>
bool contains(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The caller must make sure that at + 4 bytes exist. The result points into `head` and is valid
// only as long as those bytes are.
std::string_view fourCharacters(std::span<const std::uint8_t> head, std::size_t at) {
    return {reinterpret_cast<const char*>(head.data()) + at, 4};
}

}  // namespace

PhotoAsset::PhotoAsset(std::filesystem::path file, AssetType type) : m_file(std::move(file)), m_type(type) {}

PhotoAsset::PhotoAsset(std::filesystem::path file, AssetType type, std::uintmax_t byteSize)
    : m_file(std::move(file)), m_type(type), m_byteSize(byteSize) {}

std::uintmax_t PhotoAsset::defaultRepresentationSize() const {
    std::lock_guard lock(m_sizeMutex);
    // A size given to the constructor is already here, so the file system is not asked.
    if (!m_byteSize) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(m_file, ec);
        // A failed lookup is kept as 0, so it is not tried again for this asset.
        m_byteSize = ec ? 0 : size;
    }
    return *m_byteSize;
}

std::optional<AssetType> PhotoAsset::typeForContent(std::span<const std::uint8_t> head) {
    // Pictures are tested before the length check, so a head under twelve bytes still gets its
    // chance as a JPEG or PNG.
    const ImageFormat picture = ImageCodec::formatOf(head);
    if (picture == ImageFormat::Jpeg || picture == ImageFormat::Png) return AssetType::Photo;
    // This also keeps the reads at 4 and 8 below within the head.
    if (head.size() < kHeadBytes) return std::nullopt;
    const std::string_view box = fourCharacters(head, 4);
    if (box == "ftyp") {
        // "ftypheic" in bytes 4 to 11 gives no type, while "ftypisom" gives Video, as does any
        // brand not in the list.
        if (contains(kStillImageBrands, fourCharacters(head, 8))) return std::nullopt;
        return AssetType::Video;
    }
    if (contains(kMovieLeadBoxes, box)) return AssetType::Video;
    return std::nullopt;
}

std::optional<AssetType> PhotoAsset::typeOfFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // Tested here to spare the open; typeOfOpenFile() tests again for callers that bring their own
    // descriptor.
    if (isHidden(name)) return std::nullopt;
    const foundation::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return typeOfOpenFile(in.get(), name);
}

std::optional<AssetType> PhotoAsset::typeOfOpenFile(int fd, const std::string& name) {
    if (fd < 0 || isHidden(name)) return std::nullopt;
    // The head alone, with one read: an album looks into every file it holds before its grid is drawn.
    std::array<std::uint8_t, kHeadBytes> head{};
    ssize_t got = 0;
    do {
        // Reading at offset 0 neither depends on the descriptor's position nor moves it. A read
        // interrupted by a signal is repeated.
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    // An empty file ends here, as does one that cannot be read, such as a directory.
    if (got <= 0) return std::nullopt;
    // Only the bytes really read are judged, not the zeros that fill the rest of the array.
    return typeForContent(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got)));
}

Result<Bytes> PhotoAsset::fullResolutionData() const { return ImageCodec::readFile(m_file); }

Result<Bitmap> PhotoAsset::fullResolutionBitmap() const {
    if (m_type != AssetType::Photo) return Error{ImageCodec::kErrorDomain, 8, "A video has no picture to decode."};
    Result<Bytes> data = fullResolutionData();
    if (!data) return data.error();
    return ImageCodec::decode(data.value());
}

Result<ui::Image> PhotoAsset::makeThumbnail(int side, std::string name, ThumbnailEncoding encoding) const {
    if (m_type != AssetType::Photo) return Error{ImageCodec::kErrorDomain, 8, "A video has no picture to decode."};
    Result<Bitmap> small = ImageCodec::decodeThumbnailOfFile(m_file, side);
    if (!small) return small.error();
    if (encoding == ThumbnailEncoding::Jpeg) return ImageEncoding::jpegImageOf(std::move(name), small.value());
    return ImageEncoding::pngImageOf(std::move(name), small.value());
}

Result<Bytes> PhotoAsset::thumbnailPngData() const {
    Result<ui::Image> image = thumbnail();
    if (!image) return image.error();
    // Going through thumbnail() means that once one has been made, its encoded bytes are reused
    // with no new decoding.
    return *image.value().encodedData();
}

Result<ui::Image> PhotoAsset::thumbnail() const {
    // Held while the thumbnail is made, so a second thread asking meanwhile waits and then gets
    // the kept image instead of decoding the file again.
    std::lock_guard lock(m_mutex);
    if (m_thumbnail) return *m_thumbnail;
    // The suffix keeps this name apart from the one fullResolutionImage() gives the same file.
    Result<ui::Image> image = makeThumbnail(kThumbnailSide, imageName() + "#thumbnail");
    // Only a success is kept, so after a failure the next call tries again.
    if (image) m_thumbnail = image.value();
    return image;
}

Result<ui::Image> PhotoAsset::fullResolutionImage() const {
    if (m_type != AssetType::Photo) return Error{ImageCodec::kErrorDomain, 8, "A video has no picture to decode."};
    return ImageEncoding::imageWithContentsOfFile(m_file, imageName());
}

// The last folder and the file name: "a/b/c.png" gives "b/c.png". Equal file names in differently
// named folders thus stay distinct.
std::string PhotoAsset::imageName() const {
    return m_file.parent_path().filename().string() + "/" + m_file.filename().string();
}

}  // namespace platform::media
