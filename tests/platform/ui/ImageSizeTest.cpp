/*
 * Checks that image sizes are read from the first bytes of PNG and JPEG data, and that named
 * images and image views take over those sizes. Small builders put together headers byte by byte,
 * without pixel data, and a table test feeds them straight to the reader. The fixture writes the
 * same bytes as files into a temporary resources folder, so that lookup by name, the @2x rule and
 * the remembered size are tested through real files.
 */
#include <fstream>

#include "UiTestSupport.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ImageHeader.h"
#include "platform/ui/ImageView.h"

namespace platform::ui {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest `bytes` bytes of the value, highest first: 40002 (0x9C42) in two bytes gives
// 0x9C, 0x42. Higher bits are dropped, and `bytes` must not exceed 4, since a 32-bit value cannot
// be shifted by 32 or more.
void appendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The start of a PNG: signature and the IHDR chunk, which is all a size needs.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
    // Sixteen bytes precede the width: eight of signature, four of chunk length (13) and four of
    // chunk type. The width therefore sits at offset 16 and the height at offset 20.
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    appendBigEndian(out, width, 4);
    appendBigEndian(out, height, 4);
    // Five bytes complete the 13-byte IHDR data; the last four stand where the checksum goes and
    // are left zero, so these tests need a reader that does not verify it.
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

Bytes segment(std::uint8_t marker, std::size_t payloadLength, std::uint8_t fill = 0) {
    Bytes out{0xFF, marker};
    // A JPEG segment length counts its own two bytes but not the marker, hence the +2. The field
    // has 16 bits, so the payload can be at most 65533 bytes.
    appendBigEndian(out, static_cast<std::uint32_t>(payloadLength + 2), 2);
    out.insert(out.end(), payloadLength, fill);
    return out;
}

Bytes frameSegment(std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
    // The length 11 is 2 for itself, 1 for the sample precision, 2 each for height and width, 1
    // for the component count and 3 for the single component. Height comes before width here, the
    // reverse of PNG.
    Bytes out{0xFF, marker, 0, 11, 8};
    appendBigEndian(out, height, 2);
    appendBigEndian(out, width, 2);
    out.insert(out.end(), {1, 1, 0x11, 0});
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// This marker stands alone with no length field, so it cannot be made with segment().
const Bytes kStartOfImage{0xFF, 0xD8};

struct HeaderCase {
    const char* what;
    Bytes bytes;
    std::optional<Size> size;
};

}  // namespace

TEST(ImageHeaderTest, ReadsThePixelSizeOfPngAndJpegHeadersAndRefusesOthers) {
    // Kept in a variable because the cut cases below need begin() iterators from one and the same
    // vector.
    const Bytes png = pngHeader(37, 21);
    // Each refusal has its own cause. The cut PNG ends after 20 bytes, just before the height,
    // while the gAMA one has 24 bytes, enough for a size if the chunk type were ignored. The EXIF
    // block is filled with 0xC0, the value of a frame marker, and its length has the top bit set,
    // so it must be skipped by an unsigned length. The cut JPEG announces 0x4000 bytes and holds
    // two.
    const std::vector<HeaderCase> cases = {
        {"png", png, Size{37, 21}},
        {"png cut inside its header", Bytes(png.begin(), png.begin() + 20), std::nullopt},
        {"png without IHDR first",
         join({Bytes(png.begin(), png.begin() + 12), {'g', 'A', 'M', 'A'}, Bytes(8, 1)}), std::nullopt},
        {"png of zero width", pngHeader(0, 9), std::nullopt},
        {"baseline jpeg after JFIF", join({kStartOfImage, segment(0xE0, 14), frameSegment(0xC0, 640, 480)}),
         Size{640, 480}},
        {"progressive jpeg after a large EXIF block and tables",
         join({kStartOfImage, segment(0xE1, 40000, 0xC0), segment(0xDB, 65), segment(0xC4, 30),
               frameSegment(0xC2, 1200, 900)}),
         Size{1200, 900}},
        {"jpeg with fill bytes between segments",
         join({kStartOfImage, {0xFF, 0xFF}, frameSegment(0xC1, 3, 4)}), Size{3, 4}},
        {"jpeg whose scan comes before any frame",
         join({kStartOfImage, segment(0xDA, 10), frameSegment(0xC0, 3, 4)}), std::nullopt},
        {"jpeg cut inside a segment", join({kStartOfImage, Bytes{0xFF, 0xE0, 0x40, 0x00, 1, 2}}),
         std::nullopt},
        {"jpeg with a broken marker", join({kStartOfImage, Bytes{0x12, 0x34, 0, 4, 0, 0}}), std::nullopt},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"nothing", Bytes{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageHeader::pixelSizeOf(c.bytes), c.size) << c.what;
    }
}

class NamedImageTest : public UiTest {
protected:
    NamedImageTest() { Bundle::overrideResourcesFolder(env.root() / "resources"); }
    // The override is set through a static call and outlasts the fixture object, so it is taken
    // back here for the tests that use the shipped resources.
    ~NamedImageTest() override { Bundle::overrideResourcesFolder(std::nullopt); }

    void writeImage(const std::string& name, const Bytes& bytes) {
        fs::create_directories(env.root() / "resources" / "images");
        // Opening truncates, so a second write under the same name replaces the file. The stream
        // closes on return, which puts the bytes on disk before the image is asked for.
        std::ofstream out(env.root() / "resources" / "images" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(NamedImageTest, NamedImagesKnowTheirPointSizeFromTheResourceFile) {
    writeImage("icon.png", pngHeader(44, 30));
    writeImage("retina@2x.png", pngHeader(60, 40));
    writeImage("photo.jpg", join({kStartOfImage, segment(0xE1, 5000), frameSegment(0xC0, 320, 240)}));
    writeImage("broken.png", Bytes{'n', 'o'});
    const Bytes outside = pngHeader(9, 9);
    // A well-formed PNG outside the images folder: the empty size expected for "../secret.png"
    // must then come from refusing the name, not from a bad file. The resources folder already
    // exists thanks to the writeImage calls above.
    std::ofstream(env.root() / "resources" / "secret.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(outside.data()), static_cast<std::streamsize>(outside.size()));

    EXPECT_EQ(Image::named("icon.png").size(), (Size{44, 30}));
    EXPECT_EQ(Image::named("icon").size(), (Size{44, 30}))
        << "a bare name means its PNG, as the page asks for it";
    // The @2x suffix halves the pixels into points: 60 by 40 becomes 30 by 20.
    EXPECT_EQ(Image::named("retina@2x.png").size(), (Size{30, 20}));
    EXPECT_EQ(Image::named("photo.jpg").size(), (Size{320, 240}));
    for (const char* unsized : {"missing.png", "broken.png", "../secret.png"}) {
        const Image image = Image::named(unsized);
        EXPECT_EQ(image.size(), Size{}) << unsized;
        EXPECT_EQ(image.name(), unsized) << "an image without a readable file still goes by its name";
    }
    EXPECT_TRUE(Image::named("../secret.png").resourcePath().empty())
        << "a name never leads out of the images folder";

    // The header is read once; later requests for the same file are answered from memory.
    writeImage("icon.png", pngHeader(10, 10));
    EXPECT_EQ(Image::named("icon.png").size(), (Size{44, 30}));
}

TEST_F(UiTest, ImageViewMadeFromAShippedImageTakesItsSize) {
    // The check mark of the "Completed" progress box, from the program's own resources.
    const ImageView checkmark(Image::named("checkmark.png"));
    EXPECT_EQ(checkmark.frame(), (Rect{0, 0, 37, 37}));

    ImageView framed(Rect{5, 5, 10, 10});
    framed.setImage(Image::named("checkmark.png"));
    EXPECT_EQ(framed.frame(), (Rect{5, 5, 10, 10})) << "a view given a frame keeps it";
}

}  // namespace platform::ui
