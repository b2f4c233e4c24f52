#include "platform/ui/ImageHeader.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace platform::ui {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, chunk length, "IHDR", width, height.
constexpr std::size_t kPngHeaderLength = 24;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t bigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::optional<Size> positive(double width, double height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    return Size{width, height};
}

std::optional<Size> pngSize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kPngHeaderLength) return std::nullopt;
    if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return std::nullopt;
    return positive(bigEndian32(&bytes[16]), bigEndian32(&bytes[20]));
}

// Start-of-frame markers carry the size; 0xC4 (Huffman tables), 0xC8 and 0xCC (arithmetic coding) share
// the range without being frames.
bool isStartOfFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: fill, start of image, restart markers.
bool hasNoLength(std::uint8_t marker) {
    return marker == 0xFF || marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Walks the segments from just after the start-of-image marker. `read` fills the buffer with `count`
// bytes at an offset and says whether it could; the file reader and the in-memory one share the walk.
template <typename Read>
std::optional<Size> jpegSize(Read read) {
    std::uint64_t offset = 2;
    std::array<std::uint8_t, 9> segment{};
    while (read(offset, segment.data(), 4)) {
        if (segment[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = segment[1];
        if (hasNoLength(marker)) {
            offset += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;  // end of image, or scan data before any frame
        const std::uint16_t length = bigEndian16(&segment[2]);
        if (length < 2) return std::nullopt;
        if (isStartOfFrame(marker)) {
            if (length < 7 || !read(offset, segment.data(), segment.size())) return std::nullopt;
            return positive(bigEndian16(&segment[7]), bigEndian16(&segment[5]));
        }
        offset += 2 + std::uint64_t{length};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Size> ImageHeader::pixelSizeOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
        return pngSize(bytes);
    }
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    return jpegSize([bytes](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        if (offset > bytes.size() || bytes.size() - offset < count) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, out);
        return true;
    });
}

std::optional<Size> ImageHeader::pixelSizeOfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::array<std::uint8_t, kPngHeaderLength> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        in.clear();
        return jpegSize([&in](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
            return in.gcount() == static_cast<std::streamsize>(count);
        });
    }
    return pixelSizeOf(std::span(head.data(), got));
}

}  // namespace platform::ui
