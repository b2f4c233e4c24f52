/*
 * Feeds pictures and other bytes to a store with a size limit and checks that what is accepted
 * reads back byte for byte, under an extension that follows from its content.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/AtomicFile.h"
#include "support/TestEnvironment.h"
#include "web/CameraUpload.h"

namespace velt::web {
namespace {

TEST(CameraUploadTest, StoresOnlyPicturesWithinTheSizeLimitUnderANameOfItsOwn) {
    velt::testing::TestEnvironment env;
    // The PNG sample is 8 + 4 = 12 bytes, well under 64. The "too large" one has 12 + 100 = 112
    // and still begins like a PNG, so its size alone can turn it away.
    CameraUpload upload(env.home().tmp() / "camera", 64);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    const std::string jpeg = "\xff\xd8\xff\xe0rest";
    const struct {
        const char* what;
        std::string bytes;
        int error;  // 0: stored
        const char* extension;
    } cases[] = {
        {"png", png, 0, ".png"},
        {"jpeg", jpeg, 0, ".jpg"},
        {"script", "<script>alert(1)</script>", CameraUpload::NotAPicture, ""},
        {"empty", "", CameraUpload::NotAPicture, ""},
        {"too large", png + std::string(100, 'x'), CameraUpload::TooLarge, ""},
    };
    for (const auto& c : cases) {
        auto stored = upload.store(c.bytes);
        if (c.error != 0) {
            ASSERT_FALSE(stored.ok()) << c.what;
            EXPECT_EQ(stored.error().code, c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(stored.ok()) << c.what;
        const std::filesystem::path file = upload.folder() / stored.value();
        EXPECT_EQ(file.extension(), c.extension) << c.what;
        // Holds only if the returned name has no folder part of its own.
        EXPECT_EQ(file.parent_path(), upload.folder()) << c.what;
        EXPECT_EQ(platform::foundation::AtomicFile::read(file).value(), c.bytes) << c.what;
    }
}

}  // namespace
}  // namespace velt::web
