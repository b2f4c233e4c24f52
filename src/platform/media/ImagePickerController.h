#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/ImagePickerView.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform::media {

class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

using ImagePickerEditingInfo = std::map<std::string, std::string>;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const ui::Image& /*image*/,
                                                            const ImagePickerEditingInfo& /*editingInfo*/) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// The camera screen. This machine has no camera: a folder of picture files can be configured to stand
// in for one, and choosing a file from it is taking a photo. Without that folder no source is
// available. The delegate hears the outcome on the next loop turn and closes the picker itself.
class ImagePickerController : public ui::ViewController {
public:
    static constexpr const char* kErrorDomain = "ImagePicker";

    ImagePickerController();
    std::string className() const override { return "ImagePickerController"; }

    static bool isSourceTypeAvailable(ImagePickerSourceType source);
    static void setCameraSourceFolder(std::optional<std::filesystem::path> folder);
    static std::optional<std::filesystem::path> cameraSourceFolder();

    ImagePickerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerSourceType source) { m_sourceType = source; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return m_bar; }

    // Picture files of the camera folder, in name order.
    std::vector<std::string> availablePictures() const;
    // Takes the named picture of the camera folder; an unknown or unreadable picture is an Error and
    // nothing reaches the delegate.
    foundation::Status choosePicture(const std::string& fileName);
    void cancel();

    void loadView() override;

private:
    void deliver(std::function<void(ImagePickerControllerDelegate&, ImagePickerController&)> call);

    ImagePickerSourceType m_sourceType = ImagePickerSourceType::PhotoLibrary;
    std::weak_ptr<ImagePickerControllerDelegate> m_delegate;
    std::shared_ptr<ui::NavigationBar> m_bar;
    std::shared_ptr<ImagePickerView> m_pickerView;
};

}  // namespace platform::media
