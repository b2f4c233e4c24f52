#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/TransferHandOver.h"
#include "photos/PhotoAlbum.h"
#include "photos/photoInsideAlbum.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "support/AppTestFixture.h"

namespace velt::testing {

// The transfer destination screen as far as the photo grid needs it: it keeps what it was handed.
class DestinationSpy : public platform::ui::ViewController, public TransferHandOverReceiver {
public:
    std::string className() const override { return "FolderCopyScreen"; }
    void takeHandOver(TransferHandOver handOver) override { received.push_back(std::move(handOver)); }
    std::vector<TransferHandOver> received;
};

// The whole application launched on a fresh home, with a photo library the test fills, and the
// "Photos" entry of the local storage one tap away.
class PhotoScreensFixture : public AppTestFixture {
protected:
    explicit PhotoScreensFixture(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad());
    ~PhotoScreensFixture() override;

    std::filesystem::path library() { return env.home().photoLibrary(); }
    // A small PNG picture, a JPEG one, and the head of an MPEG-4 movie, written under the name given.
    void addPhoto(const std::string& album, const std::string& name);
    void addJpegPhoto(const std::string& album, const std::string& name);
    void addVideo(const std::string& album, const std::string& name);
    void addFile(const std::string& album, const std::string& name, const std::string& bytes);

    // Launches, opens "Photos" and, when named, an album.
    void openAlbums();
    void openAlbum(const std::string& row);
    // The transfer destination screen replaced by a spy (none: the class is not there).
    std::shared_ptr<DestinationSpy> installDestination();
    void removeDestination();

    // The navigation stack of the local storage's root browser, where the photo screens are pushed.
    std::shared_ptr<platform::ui::NavigationController> stack();
    std::shared_ptr<photos::PhotoAlbum> albumList();
    std::shared_ptr<photos::photoInsideAlbum> grid();
    std::vector<std::shared_ptr<photos::ClubView>> tiles();
    std::vector<std::string> albumRows();
    void tapTile(int index);
    // The grid's own back button (an image, so UiDriver cannot find it by title).
    void tapGridBack();
    // The file names of the tiles drawn marked, in grid order.
    std::vector<std::string> markedTiles();
};

}  // namespace velt::testing
