/*
 * Follows pictures both ways between the application's screen and the browser page. Going out, a
 * snapshot puts an id in the node of a view that holds encoded bytes, and the page fetches those
 * bytes with the id under /pictures/. Coming in, the page posts a PNG to /api/picture/ with the id
 * of an element, and a camera picker hands the image to its delegate. A snapshot therefore has to
 * come before any fetch, as it is where the tests get their ids. The last test drives
 * PictureRegistry alone, with a budget small enough to show which pictures it forgets.
 */
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageEncoding.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "web/PageFixture.h"
#include "web/PictureRegistry.h"
#include "web/ScreenPublisher.h"

namespace velt::web::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::ui::Image;

platform::media::Bytes pngOf(int width, int height, std::uint8_t shade) {
    platform::media::Bitmap bitmap(width, height);
    std::fill(bitmap.rgba().begin(), bitmap.rgba().end(), shade);
    auto png = platform::media::ImageCodec::encodePng(bitmap);
    EXPECT_TRUE(png.ok());
    return png.value();
}

// Just enough of a PNG for the registry, which reads the signature and nothing else.
Image fakePicture(const std::string& name, std::size_t size) {
    // The size must be at least 8, because the signature is copied over the start with no check.
    // Two pictures of one size hold equal bytes and differ in their name and buffer.
    auto bytes = std::make_shared<Image::Bytes>(size, 0);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::copy(std::begin(signature), std::end(signature), bytes->begin());
    return Image::withData(name, bytes);
}

class PagePicturesTest : public PageFixture {
protected:
    // Takes a fresh snapshot on each call, so a change made to the views just before is seen. The
    // node is returned as a copy, since the pointer from findNode reaches into a snapshot that
    // ends with this call. A missing object fails the test but still returns, as a null json.
    json nodeOf(const platform::ui::UiObject& object) {
        const json snapshot = server->publisher().snapshot();
        const json* node = findNode(snapshot["tree"], object.objectId());
        EXPECT_TRUE(node) << "not in the snapshot: " << object.objectId();
        return node ? *node : json();
    }
};

TEST_F(PagePicturesTest, NamesAPictureCarryingItsBytesByAnIdItServesAsThePicture) {
    const auto png = pngOf(4, 3, 0x80);
    auto photo = platform::media::ImageEncoding::imageWithData("Camera Roll/IMG_0001.png#thumbnail", png);
    ASSERT_TRUE(photo.ok());
    auto thumbnail = std::make_shared<platform::ui::ImageView>(photo.value());
    thumbnail->setContentMode(platform::ui::ContentMode::ScaleAspectFill);
    auto resource = std::make_shared<platform::ui::ImageView>(Image::named("dropbox.png"));
    window->addSubview(thumbnail);
    window->addSubview(resource);
    button->setBackgroundImage(photo.value());

    const json shown = nodeOf(*thumbnail);
    ASSERT_TRUE(shown.contains("picture"));
    EXPECT_FALSE(shown.contains("image")) << "a picture's name is no resource the page could fetch";
    EXPECT_EQ(shown.dump().find("IMG_0001"), std::string::npos);
    const std::string id = shown["picture"];
    EXPECT_EQ(shown["fit"], "cover");
    EXPECT_EQ(nodeOf(*thumbnail)["picture"], id) << "the same bytes keep their id, so the page draws nothing anew";
    EXPECT_EQ(nodeOf(*button)["backgroundPicture"], id);
    EXPECT_EQ(nodeOf(*resource)["image"], "dropbox.png");
    EXPECT_FALSE(nodeOf(*resource).contains("picture"));

    auto served = fromPage("GET", "/pictures/" + id);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
    // Comparing with the encoded PNG shows that the picture is served as it was given and not
    // encoded anew. Building the string from iterators keeps zero bytes.
    EXPECT_EQ(served->body, std::string(png.begin(), png.end()));
    ASSERT_EQ(served->get_header_value_count("Cache-Control"), 1u);
    EXPECT_NE(served->get_header_value("Cache-Control").find("immutable"), std::string::npos);

    // A picture the screen has just dropped is still there for a page that asks a moment late.
    thumbnail->removeFromSuperview();
    // The button shows the same picture, so it has to let go too before the next snapshot is one
    // without it.
    button->setBackgroundImage(Image());
    server->publisher().snapshot();
    auto late = fromPage("GET", "/pictures/" + id);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 200);
}

TEST_F(PagePicturesTest, ServesOnlyIdsItIssuedToThePageItself) {
    auto photo = platform::media::ImageEncoding::imageWithData("camera/shot.png", pngOf(2, 2, 0x10));
    ASSERT_TRUE(photo.ok());
    auto view = std::make_shared<platform::ui::ImageView>(photo.value());
    window->addSubview(view);
    const std::string id = nodeOf(*view)["picture"];

    // A known id with one character added, the picture's own name, a file id reached by going up,
    // a path on disk, and a valid id with a path behind it. The answer is 404 and not 403, because
    // the request comes from the page itself and fails for its path.
    for (const std::string& path : {std::string("/pictures/") + id + "0", std::string("/pictures/camera%2Fshot.png"),
                                    std::string("/pictures/..%2Ffiles%2Ff1"), "/pictures/" + env.home().root().string() + "/x.png",
                                    "/pictures/" + id + "/../../etc/passwd"}) {
        auto result = fromPage("GET", path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
    // The id is valid throughout and one thing about the headers is off in each case, so the
    // refusal can come only from that.
    const struct {
        const char* what;
        httplib::Headers headers;
    } refused[] = {
        {"no cookie", {{"Host", host()}}},
        {"foreign host", {{"Host", "attacker.example:" + std::to_string(server->port())}, {"Cookie", cookie()}}},
        {"foreign origin", {{"Host", host()}, {"Cookie", cookie()}, {"Origin", "http://attacker.example"}}},
    };
    for (const auto& c : refused) {
        auto result = send("GET", "/pictures/" + id, c.headers);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, 403) << c.what;
        EXPECT_TRUE(result->body.find("PNG") == std::string::npos) << c.what;
    }
}

struct PickedPictures : platform::media::ImagePickerControllerDelegate {
    void imagePickerControllerDidFinishPickingImage(platform::media::ImagePickerController&, const Image& image,
                                                    const platform::media::ImagePickerEditingInfo&) override {
        picked.push_back(image);
    }
    std::vector<Image> picked;
};

TEST_F(PagePicturesTest, APictureTakenWithThePageCameraReachesThePickerAndLeavesNoScratchFile) {
    auto spy = std::make_shared<PickedPictures>();
    auto picker = std::make_shared<platform::media::ImagePickerController>();
    picker->setDelegate(spy);
    picker->setSourceType(platform::media::ImagePickerSourceType::Camera);
    window->addSubview(picker->view());
    std::shared_ptr<platform::ui::View> camera;
    // The view that takes the upload is found by its type. If there is none, camera stays null and
    // the assertion below stops the test before its id is used.
    for (const auto& view : picker->view()->subviews()) {
        if (std::dynamic_pointer_cast<platform::media::ImagePickerView>(view)) camera = view;
    }
    ASSERT_TRUE(camera);
    const auto png = pngOf(3, 2, 0x40);
    const auto folder = platform::media::ImagePickerController::cameraSourceFolder();
    ASSERT_TRUE(folder);

    for (const auto target : {camera->objectId(), label->objectId()}) {
        auto result = fromPage("POST", "/api/picture/" + std::to_string(target), std::string(png.begin(), png.end()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, target == camera->objectId() ? 200 : 409);
        env.runUntilIdle();
        std::error_code ec;
        // On an error is_empty returns false, so this also fails if the folder itself has gone.
        EXPECT_TRUE(fs::is_empty(*folder, ec)) << "taken or refused, the upload leaves nothing behind";
    }
    // One picture after two uploads: the one sent to the label, answered with 409, never reached
    // the delegate.
    ASSERT_EQ(spy->picked.size(), 1u);
    EXPECT_EQ(spy->picked.front().size(), (platform::ui::Size{3, 2}));
}

TEST_F(PagePicturesTest, ARefusedPictureUploadStoresNothingAndReachesNoPicker) {
    auto spy = std::make_shared<PickedPictures>();
    auto picker = std::make_shared<platform::media::ImagePickerController>();
    picker->setDelegate(spy);
    picker->setSourceType(platform::media::ImagePickerSourceType::Camera);
    window->addSubview(picker->view());
    const auto png = pngOf(3, 2, 0x40);
    const std::string picture(png.begin(), png.end());
    const auto folder = platform::media::ImagePickerController::cameraSourceFolder();
    ASSERT_TRUE(folder);
    // Both long ids exceed 18446744073709551615, the largest 64-bit value. The second is ten times
    // 2 to the 64th, so arithmetic that wrapped would make it 0. Its body is no picture either,
    // yet 400 is expected, so the id is judged before the body. The last case has a real id, and
    // its 415 comes ahead of the 409 that a label gets for a real picture.
    const struct {
        const char* what;
        std::string target;
        std::string body;
        int status;
    } cases[] = {
        {"an id past 64 bits", "99999999999999999999999", picture, 400},
        {"an id past 64 bits with no picture", "184467440737095516160", "not a picture", 400},
        {"no picture", std::to_string(label->objectId()), "not a picture", 415},
    };
    for (const auto& c : cases) {
        auto result = fromPage("POST", "/api/picture/" + c.target, c.body);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
        env.runUntilIdle();
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(*folder, ec)) << c.what;
    }
    EXPECT_TRUE(spy->picked.empty());
}

TEST(PictureRegistryTest, ForgetsPicturesOffScreenOnlyOnceTheyOutgrowItsBudget) {
    // Against this budget two pictures of 100 bytes fit with 200, and a third brings the sum to
    // 300, so one has to go.
    PictureRegistry pictures("p", 250);
    const Image first = fakePicture("first", 100), second = fakePicture("second", 100), third = fakePicture("third", 100);
    EXPECT_FALSE(pictures.issue(Image::named("folder.png")));
    EXPECT_FALSE(pictures.issue(Image::withData("not a picture", std::make_shared<Image::Bytes>(100, 'x'))));

    const auto firstId = pictures.issue(first);
    const auto secondId = pictures.issue(second);
    ASSERT_TRUE(firstId && secondId);
    // The two hold equal bytes, so the registry has to tell pictures apart by something other than
    // their content.
    EXPECT_NE(*firstId, *secondId);
    // Closes a round: what was issued since the previous call counts as shown. The next round
    // issues second alone, which leaves first as the one shown longest ago.
    pictures.endSnapshot();
    EXPECT_EQ(pictures.issue(second), secondId);
    pictures.endSnapshot();
    // Within the budget nothing goes, shown or not.
    EXPECT_TRUE(pictures.lookup(*firstId));

    const auto thirdId = pictures.issue(third);
    EXPECT_EQ(pictures.issue(second), secondId);
    pictures.endSnapshot();
    EXPECT_FALSE(pictures.lookup(*firstId)) << "the least recently shown goes first";
    EXPECT_TRUE(pictures.lookup(*secondId));
    ASSERT_TRUE(pictures.lookup(*thirdId));
    EXPECT_EQ(pictures.lookup(*thirdId)->bytes, third.encodedData());

    // What the latest snapshot shows stays, even over the budget.
    const Image big = fakePicture("big", 1000);
    const auto bigId = pictures.issue(big);
    pictures.endSnapshot();
    EXPECT_TRUE(pictures.lookup(*bigId));
    // With big the sum is 1200. Dropping one old picture leaves 1100 and dropping both leaves
    // 1000, still over 250, so neither can stay.
    EXPECT_FALSE(pictures.lookup(*secondId));
    EXPECT_FALSE(pictures.lookup(*thirdId));
    // Ids are never handed out twice, so one the browser cached can never stand for other bytes.
    const auto again = pictures.issue(first);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *firstId);
}

}  // namespace
}  // namespace velt::web::testing
