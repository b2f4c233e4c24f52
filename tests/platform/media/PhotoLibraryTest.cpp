/*
 * Builds photo libraries on disk and checks what the library reads from them and saves into them.
 * Folders under the root are albums and their files are assets, judged by content and not by
 * extension. Listing albums through callbacks and saving both answer on a later turn, so the loop
 * has to run before results are checked; albums(), assets() and enumerateAssets give theirs
 * directly. A null album or asset marks the end of an enumeration. The default root is static, so
 * the case that moves it also puts it back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoLibrary.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::media::AssetsFilter;
using platform::media::ImageCodec;
using platform::media::PhotoAlbum;
using platform::media::PhotoAsset;
using platform::media::PhotoLibrary;
using platform::media::PhotoLibraryError;
using namespace velt::testing;

// What one album enumeration reported. The ends field counts the closing null album, so a normal
// run gives 1, and a failed one gives 0 with failure set.
struct AlbumReport {
    std::vector<std::string> names;
    std::vector<int> counts;
    int ends = 0;
    std::optional<PhotoLibraryError> failure;
};

class PhotoLibraryTest : public ::testing::Test {
protected:
    fs::path root() { return env.home().photoLibrary(); }

    // A picture unless other bytes are given.
    void addFile(const std::string& album, const std::string& name, const std::vector<std::uint8_t>& bytes = pngOf(splitPicture(4, 4))) {
        // An empty album name puts the file directly into the library's root, outside any album.
        writeBytes(root() / album / name, bytes);
    }
    // Writes just the first 16 bytes of a movie file, which is enough for the library to tell its
    // kind. The brand must have at least four characters, as b(0) to b(3) read them; with "heic"
    // the file is not counted as a movie.
    void addMovie(const std::string& album, const std::string& name, const char* brand = "mp42") {
        const auto b = [brand](int i) { return static_cast<std::uint8_t>(brand[i]); };
        const std::vector<std::uint8_t> head{0, 0, 0, 0x18, 'f', 't', 'y', 'p', b(0), b(1), b(2), b(3), 0, 0, 0, 0};
        writeBytes(root() / album / name, head);
    }

    // Runs an enumeration to its end and returns what came. The handlers hold references to the
    // local report, so the loop must run before this returns. The check ahead of the loop makes
    // sure that nothing was called from inside enumerateAlbums.
    AlbumReport enumerate(const PhotoLibrary& library) {
        AlbumReport report;
        library.enumerateAlbums(
            [&](std::shared_ptr<PhotoAlbum> album, bool&) {
                if (!album) {
                    ++report.ends;
                    return;
                }
                report.names.push_back(album->name());
                report.counts.push_back(album->numberOfAssets());
            },
            [&](const PhotoLibraryError& error) { report.failure = error; });
        EXPECT_TRUE(report.names.empty() && report.ends == 0 && !report.failure) << "reported before the call returned";
        env.runUntilIdle();
        return report;
    }

    TestEnvironment env;
};

TEST_F(PhotoLibraryTest, EnumeratesAlbumsInNameOrderWithCountsThenEnds) {
    addFile("Zoo", "a.jpg", jpegOf(splitPicture(4, 4)));
    addFile("Camera Roll", "IMG_1.JPG");
    addFile("Camera Roll", "IMG_2.png");
    // Photo or video by content, whatever the name says.
    addMovie("Camera Roll", "clip.MOV");
    // A movie counted for its content although it does not begin with the ftyp header the other
    // clips have.
    addFile("Camera Roll", "clip2.mp4", {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 0, 'm', 'd', 'a', 't'});
    addFile("Camera Roll", "notes.txt", {'h', 'i'});
    addFile("Camera Roll", "fake.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    // Movie extension, but a still picture's brand, so it must not be counted.
    addMovie("Camera Roll", "still.mov", "heic");
    addFile("Camera Roll", "renamed.txt");
    addFile("Camera Roll", ".hidden.jpg");
    fs::create_directories(root() / "Camera Roll" / "nested.jpg");
    fs::create_directories(root() / "empty");
    addFile("", "loose.jpg");

    const AlbumReport report = enumerate(PhotoLibrary());

    EXPECT_FALSE(report.failure);
    // The order goes by character code and not by dictionary: "Z" comes before "e" because
    // capitals have lower codes. The file lying loose in the root makes no album, while an empty
    // folder does.
    EXPECT_EQ(report.names, (std::vector<std::string>{"Camera Roll", "Zoo", "empty"}));
    // The five are IMG_1.JPG, IMG_2.png, clip.MOV, clip2.mp4 and renamed.txt. Text, the false
    // picture, the heic file, the hidden file and the folder are left out.
    EXPECT_EQ(report.counts, (std::vector<int>{5, 1, 0}));
    EXPECT_EQ(report.ends, 1);
}

TEST_F(PhotoLibraryTest, PhotosOnlyFilterLeavesVideosOutOfCountAndEnumeration) {
    addFile("Trip", "b.jpg");
    addFile("Trip", "a.png");
    addMovie("Trip", "c.mov");
    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    ASSERT_EQ(albums.value().size(), 1u);
    PhotoAlbum& album = *albums.value()[0];
    EXPECT_EQ(album.numberOfAssets(), 3);

    // The filter is set on this album object and takes effect on the next count or enumeration,
    // without reading the library again.
    album.setAssetsFilter(AssetsFilter::AllPhotos);
    EXPECT_EQ(album.numberOfAssets(), 2);
    std::vector<std::pair<int, std::string>> seen;
    int ends = 0;
    album.enumerateAssets([&](std::shared_ptr<PhotoAsset> asset, int index, bool&) {
        if (asset) seen.emplace_back(index, asset->defaultRepresentationFileName());
        else ++ends;
    });
    // The index counts only the assets that pass the filter, in name order, so it has no gaps.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{0, "a.png"}, {1, "b.jpg"}}));
    EXPECT_EQ(ends, 1);
}

// An enumeration hands each asset over before it looks into the next file, so a caller can start on
// the first photos while the rest of a large album is still being read: a file changed from the
// handler is seen as it is then.
TEST_F(PhotoLibraryTest, EnumerationHandsEachAssetOverBeforeLookingIntoTheNextFile) {
    addFile("Trip", "a.png");
    addFile("Trip", "b.png");
    addFile("Trip", "c.png");
    addMovie("Trip", "d.mov");
    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    ASSERT_EQ(albums.value().size(), 1u);
    albums.value()[0]->setAssetsFilter(AssetsFilter::AllPhotos);
    std::vector<std::pair<int, std::string>> seen;
    albums.value()[0]->enumerateAssets([&](std::shared_ptr<PhotoAsset> asset, int index, bool&) {
        if (!asset) return;
        seen.emplace_back(index, asset->defaultRepresentationFileName());
        // While the first asset is being handled, b.png stops being a picture and d.mov becomes
        // one. The enumeration must then skip b.png without using up an index and hand over d.mov
        // as photo number 2.
        if (index == 0) {
            writeBytes(root() / "Trip" / "b.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
            addFile("Trip", "d.mov");
        }
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{0, "a.png"}, {1, "c.png"}, {2, "d.mov"}}));
}

// An album's assets are the files it holds, a link counting as the file it leads to; a folder inside
// it or a link that leads nowhere is none, whichever way the album is read.
TEST_F(PhotoLibraryTest, AnAlbumCountsALinkAsItsFileButNoFolderOrBrokenLink) {
    addFile("Trip", "b.png");
    // The link sorts before its target and is listed under its own name, so one picture on disk
    // gives two assets.
    fs::create_symlink(root() / "Trip" / "b.png", root() / "Trip" / "a-link.png");
    // The target does not exist, so this link leads nowhere and must be passed over.
    fs::create_symlink(root() / "Trip" / "gone.png", root() / "Trip" / "c-broken.png");
    fs::create_directories(root() / "Trip" / "d-folder.png");
    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    ASSERT_EQ(albums.value().size(), 1u);
    std::vector<std::string> all;
    for (const auto& asset : albums.value()[0]->assets()) all.push_back(asset->defaultRepresentationFileName());
    std::vector<std::string> inOrder;
    albums.value()[0]->enumerateAssets([&](std::shared_ptr<PhotoAsset> asset, int, bool&) {
        if (asset) inOrder.push_back(asset->defaultRepresentationFileName());
    });
    EXPECT_EQ(all, (std::vector<std::string>{"a-link.png", "b.png"}));
    // The list and the enumeration must agree on what an asset is.
    EXPECT_EQ(inOrder, all);
}

// The files of an album are looked into several at a time: each asset must still come back in name
// order with its own file's kind and size, however the files were written.
TEST_F(PhotoLibraryTest, ALargeAlbumKeepsNameOrderAndEachFilesKindAndSize) {
    constexpr int kFiles = 40;
    std::vector<std::pair<std::string, std::uintmax_t>> expected;
    // Files are written from the last name to the first, so creation order is the reverse of name
    // order and cannot pass for it.
    for (int i = kFiles - 1; i >= 0; --i) {
        char name[16];
        // Two digits keep name order equal to number order: "f09." sorts before "f10.", while
        // "f9." would not.
        std::snprintf(name, sizeof name, "f%02d.", i);
        // Of every five files one is text and one is a movie, which puts files of other kinds
        // between the pictures. With 40 files that makes 8 texts, 8 movies and 24 pictures.
        if (i % 5 == 3) {
            addFile("Many", std::string(name) + "txt", std::vector<std::uint8_t>(static_cast<std::size_t>(i + 1), 'x'));
            continue;
        }
        if (i % 5 == 4) {
            addMovie("Many", std::string(name) + "mov");
            continue;
        }
        // Pictures of different sizes, so a size handed to the wrong asset shows.
        const std::vector<std::uint8_t> picture = pngOf(splitPicture(4 + i, 4));
        addFile("Many", std::string(name) + "png", picture);
        // The loop counts down, so inserting at the front leaves the expected list in ascending
        // name order.
        expected.emplace(expected.begin(), std::string(name) + "png", picture.size());
    }
    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    ASSERT_EQ(albums.value().size(), 1u);
    // Without a filter only the 8 text files are missing, which leaves 32.
    EXPECT_EQ(albums.value()[0]->numberOfAssets(), kFiles - kFiles / 5);

    albums.value()[0]->setAssetsFilter(AssetsFilter::AllPhotos);
    std::vector<std::pair<std::string, std::uintmax_t>> seen;
    for (const auto& asset : albums.value()[0]->assets()) {
        EXPECT_EQ(asset->type(), platform::media::AssetType::Photo) << asset->path();
        seen.emplace_back(asset->defaultRepresentationFileName(), asset->defaultRepresentationSize());
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(PhotoLibraryTest, StoppingAnEnumerationSkipsTheRestAndTheEnd) {
    addFile("A", "x.jpg");
    addFile("B", "y.jpg");
    std::vector<std::string> names;
    PhotoLibrary().enumerateAlbums(
        [&](std::shared_ptr<PhotoAlbum> album, bool& stop) {
            // If the enumeration went on after the stop flag, "B" or "<end>" would be added here
            // and the comparison below would fail.
            names.push_back(album ? album->name() : "<end>");
            stop = true;
        },
        [](const PhotoLibraryError&) { ADD_FAILURE() << "no failure expected"; });
    env.runUntilIdle();
    EXPECT_EQ(names, (std::vector<std::string>{"A"}));
}

TEST_F(PhotoLibraryTest, UnreadableRootReportsFailureWithRecoverySuggestion) {
    const fs::path notAFolder = env.root() / "library-file";
    writeBytes(notAFolder, {1});
    PhotoLibrary::setDefaultRoot(notAFolder);
    const AlbumReport report = enumerate(PhotoLibrary());
    // Put back before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // static root would stay changed.
    PhotoLibrary::setDefaultRoot(std::nullopt);

    ASSERT_TRUE(report.failure);
    EXPECT_FALSE(report.failure->localizedDescription().empty());
    EXPECT_FALSE(report.failure->localizedRecoverySuggestion().empty());
    EXPECT_TRUE(report.names.empty());
    EXPECT_EQ(report.ends, 0);
}

TEST_F(PhotoLibraryTest, MissingRootIsAnEmptyLibrary) {
    const AlbumReport report = enumerate(PhotoLibrary(env.root() / "nowhere"));
    EXPECT_FALSE(report.failure);
    EXPECT_TRUE(report.names.empty());
    // A root that is not there ends normally with no albums, unlike a root that is a file, which
    // reports a failure.
    EXPECT_EQ(report.ends, 1);
}

TEST_F(PhotoLibraryTest, SavedPhotoAppearsInNewAlbumWithThumbnailAndFullPicture) {
    const std::vector<std::uint8_t> jpeg = jpegOf(splitPicture(640, 480));
    std::vector<std::optional<Error>> answers;
    PhotoLibrary library;
    library.saveImageData(jpeg, "Holiday", [&](const std::optional<Error>& error) { answers.push_back(error); });
    // The second save is asked for before the first has answered, so the two must still end up
    // with different file names.
    library.saveImageData(jpeg, "Holiday", [&](const std::optional<Error>& error) { answers.push_back(error); });
    env.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0]) << answers[0]->message;
    EXPECT_FALSE(answers[1]) << answers[1]->message;

    AlbumReport report = enumerate(PhotoLibrary());
    EXPECT_EQ(report.names, (std::vector<std::string>{"Holiday"}));
    EXPECT_EQ(report.counts, (std::vector<int>{2}));

    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    const auto assets = albums.value()[0]->assets();
    ASSERT_EQ(assets.size(), 2u);
    // Saved pictures are numbered from 0001 within the album and named .png even though the data
    // handed in was JPEG.
    EXPECT_EQ(assets[0]->defaultRepresentationFileName(), "IMG_0001.png");
    EXPECT_EQ(assets[1]->defaultRepresentationFileName(), "IMG_0002.png");
    EXPECT_EQ(assets[0]->defaultRepresentationSize(), fs::file_size(assets[0]->path()));

    auto full = assets[0]->fullResolutionBitmap();
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(full.value().width(), 640);
    EXPECT_EQ(full.value().height(), 480);

    auto thumbnail = assets[0]->thumbnailPngData();
    ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().message;
    auto small = ImageCodec::decode(thumbnail.value());
    ASSERT_TRUE(small.ok());
    // The longer side is brought to kThumbnailSide and the other keeps its proportion: 480 / 640
    // is 3 / 4.
    EXPECT_EQ(small.value().width(), PhotoAsset::kThumbnailSide);
    EXPECT_EQ(small.value().height(), PhotoAsset::kThumbnailSide * 3 / 4);
}

// The size an image carries is what the page lays its tile out by: it must be its picture's own, for
// upright and lying pictures, JPEG (decoded at a reduced scale) and PNG (scaled after decoding) alike.
TEST_F(PhotoLibraryTest, AThumbnailCarriesTheSizeOfItsOwnPicture) {
    addFile("Sizes", "a-upright.jpg", jpegOf(splitPicture(300, 500)));
    addFile("Sizes", "b-lying.png", pngOf(splitPicture(640, 480)));
    addFile("Sizes", "c-small.png", pngOf(splitPicture(40, 30)));
    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    const auto assets = albums.value()[0]->assets();
    ASSERT_EQ(assets.size(), 3u);
    // The longer side becomes 160: 300 by 500 gives 300 * 160 / 500 = 96 by 160, and 640 by 480
    // gives 160 by 120. The 40 by 30 picture is already smaller and is not enlarged.
    const std::vector<platform::ui::Size> expected = {{96, 160}, {160, 120}, {40, 30}};
    for (std::size_t i = 0; i < assets.size(); ++i) {
        auto image = assets[i]->makeThumbnail(PhotoAsset::kThumbnailSide, "tile");
        ASSERT_TRUE(image.ok()) << image.error().message;
        EXPECT_EQ(image.value().size(), expected[i]) << assets[i]->path();
        // The carried bytes are decoded as well, so the stated size and the real pixels must both
        // match.
        auto decoded = ImageCodec::decode(*image.value().encodedData());
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ((platform::ui::Size{static_cast<double>(decoded.value().width()), static_cast<double>(decoded.value().height())}),
                  expected[i]);
    }
}

TEST_F(PhotoLibraryTest, SaveRefusesAlbumNamesThatLeaveTheLibraryAndBadPictures) {
    const std::vector<std::uint8_t> png = pngOf(splitPicture(8, 8));
    struct Case {
        std::string album;
        std::vector<std::uint8_t> data;
    };
    // The first three rows have a good picture and an album name that must be refused; the last
    // has a usable name but bytes that are no picture.
    const std::vector<Case> cases = {{"../outside", png}, {"a/b", png}, {"", png}, {"Good", {'n', 'o'}}};
    for (const Case& c : cases) {
        std::optional<std::optional<Error>> answer;
        PhotoLibrary().saveImageData(c.data, c.album, [&](const std::optional<Error>& error) { answer = error; });
        env.runUntilIdle();
        // A refusal must still reach the handler, so that a caller waiting for the answer is not
        // left hanging.
        ASSERT_TRUE(answer) << c.album;
        EXPECT_TRUE(*answer) << c.album;
    }
    EXPECT_FALSE(fs::exists(env.home().root() / "outside"));
    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    // This holds whether or not a refused save left an empty album folder; what matters is that no
    // asset was written.
    for (const auto& album : albums.value()) EXPECT_EQ(album->numberOfAssets(), 0) << album->name();
}

}  // namespace
