#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"
#include "jpeg-writer/JpegWriter.h"
#include "photos/ThumbnailBatch.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAsset.h"

namespace {

namespace media = platform::media;
using photos::ThumbnailBatch;

class ThumbnailBatchTest : public ::testing::Test {
protected:
    // A 400x300 JPEG photo, or a file that starts as one and ends there when `whole` is false.
    std::shared_ptr<media::PhotoAsset> photo(const std::string& name, bool whole = true) {
        const std::filesystem::path file = env.root() / name;
        std::vector<std::uint8_t> bytes = jpeg_writer::encode(400, 300, 90, [](int y, std::uint8_t* rgba) {
            for (int x = 0; x < 400; ++x) {
                std::uint8_t* pixel = rgba + static_cast<std::size_t>(x) * 4;
                pixel[0] = static_cast<std::uint8_t>(x);
                pixel[1] = static_cast<std::uint8_t>(y);
                pixel[2] = 0;
                pixel[3] = 0xFF;
            }
        });
        if (!whole) bytes.resize(11);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return std::make_shared<media::PhotoAsset>(file, media::AssetType::Photo);
    }

    // Finishes the batch and returns what its one hand-back carried.
    static std::vector<ThumbnailBatch::Made> finish(ThumbnailBatch& batch) {
        std::vector<ThumbnailBatch::Made> handed;
        int calls = 0;
        batch.finish([&](std::vector<ThumbnailBatch::Made> made) {
            handed = std::move(made);
            ++calls;
        });
        EXPECT_EQ(calls, 1) << "the photos are handed back once, before finish() returns";
        return handed;
    }

    velt::testing::TestEnvironment env;
};

// More photos than were expected, added while the helpers already wait: each comes back once, in the
// order added, with its picture fitted into the tile's side, or with none where it cannot be decoded.
TEST_F(ThumbnailBatchTest, EveryPhotoAddedComesBackInOrderWithItsPictureOrNone) {
    std::vector<std::shared_ptr<media::PhotoAsset>> added;
    for (int i = 0; i < 7; ++i) added.push_back(photo("p" + std::to_string(i) + ".jpg", i != 4));
    ThumbnailBatch batch(3, std::make_shared<std::atomic<bool>>(false));
    for (const auto& each : added) batch.add(each);
    const std::vector<ThumbnailBatch::Made> made = finish(batch);
    ASSERT_EQ(made.size(), added.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].photo, added[i]) << i;
        if (i == 4) {
            EXPECT_FALSE(made[i].image) << "a photo cut short has no thumbnail";
            continue;
        }
        ASSERT_TRUE(made[i].image) << i;
        const auto& bytes = made[i].image->encodedData();
        ASSERT_TRUE(bytes) << i;
        auto picture = media::ImageCodec::decode(*bytes);
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        EXPECT_EQ(picture.value().width(), media::PhotoAsset::kThumbnailSide) << i;
        EXPECT_EQ(picture.value().height(), 120) << i;
    }
}

// Once the screen that wanted them is left, the photos not yet begun are not decoded.
TEST_F(ThumbnailBatchTest, PhotosNotBegunWhenStoppedAreSkipped) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ThumbnailBatch batch(4, stop);
    stop->store(true);
    for (int i = 0; i < 5; ++i) batch.add(photo("p" + std::to_string(i) + ".jpg"));
    const std::vector<ThumbnailBatch::Made> made = finish(batch);
    ASSERT_EQ(made.size(), 5u);
    for (const auto& each : made) EXPECT_FALSE(each.image) << each.photo->path();
}

// A screen whose pictures are all kept from an earlier showing adds none; its grid still hears back,
// as that is what goes on to read the rest of the album.
TEST_F(ThumbnailBatchTest, ABatchGivenNoPhotoStillHandsBack) {
    ThumbnailBatch batch(36, std::make_shared<std::atomic<bool>>(false));
    EXPECT_TRUE(finish(batch).empty());
}

}  // namespace
