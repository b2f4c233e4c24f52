/*
 * Lets a configured folder play the camera: its picture files are listed for the view, and
 * choosing one loads it as an image. The folder is one setting for the whole process, and it is
 * looked up again at each call rather than remembered by a picker. Both outcomes, a picture or a
 * cancel, go through deliver, which posts the delegate call to the main run loop, so the delegate
 * is not called from inside choosePicture or cancel.
 */
#include "platform/media/ImagePickerController.h"

#include <algorithm>
#include <system_error>

#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ImageEncoding.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

namespace platform::media {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::Status;

namespace {
// A function-local static, created on first use. It is returned by reference so that the setter
// can write through it.
std::optional<fs::path>& cameraFolderSetting() {
    static std::optional<fs::path> folder;
    return folder;
}
}  // namespace

ImagePickerController::ImagePickerController()
    : m_bar(std::make_shared<ui::NavigationBar>()), m_pickerView(std::make_shared<ImagePickerView>()) {}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType source) {
    // The other two source types are refused even with a folder set. A new picker starts as
    // PhotoLibrary, so choosePicture fails until setSourceType(Camera) is called.
    if (source != ImagePickerSourceType::Camera || !cameraFolderSetting()) return false;
    std::error_code ec;
    // With the error code, a missing or unreadable folder gives false instead of an exception.
    return fs::is_directory(*cameraFolderSetting(), ec);
}

void ImagePickerController::setCameraSourceFolder(std::optional<fs::path> folder) {
    cameraFolderSetting() = std::move(folder);
}

std::optional<fs::path> ImagePickerController::cameraSourceFolder() { return cameraFolderSetting(); }

std::vector<std::string> ImagePickerController::availablePictures() const {
    std::vector<std::string> names;
    if (!isSourceTypeAvailable(ImagePickerSourceType::Camera)) return names;
    std::error_code ec;
    for (fs::directory_iterator it(*cameraFolderSetting(), ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so an entry that cannot be examined is skipped while the scan goes
        // on; an error in `ec` ends the scan with the names found so far.
        std::error_code entryError;
        if (it->is_regular_file(entryError) && PhotoAsset::typeOfFile(it->path()) == AssetType::Photo) {
            names.push_back(it->path().filename().string());
        }
    }
    // Directory order is unspecified. The comparison is by character code, so "B.png" comes before
    // "a.png".
    std::sort(names.begin(), names.end());
    return names;
}

void ImagePickerController::loadView() {
    auto root = std::make_shared<ui::View>();
    m_bar->setFrame({0, 0, 0, ui::NavigationBar::kHeight});
    m_bar->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
    m_pickerView->setAutoresizingMask(ui::autoresizing::kFlexibleWidth | ui::autoresizing::kFlexibleHeight);
    m_pickerView->setFrame({0, ui::NavigationBar::kHeight, 0, 0});
    // The list is taken once, when the view loads; files added later do not appear in it, though
    // choosePicture can still take them.
    m_pickerView->setPictureNames(availablePictures());
    // As the platform's picker does, Cancel leaves it without a picture.
    auto item = std::make_shared<ui::NavigationItem>("Camera");
    // The controller owns the bar, which holds the item and its handler, so a strong pointer here
    // would form a cycle.
    std::weak_ptr<ImagePickerController> weak = sharedAs<ImagePickerController>();
    item->setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->cancel();
    }));
    m_bar->setItems({item});
    root->addSubview(m_bar);
    root->addSubview(m_pickerView);
    setView(root);
}

Status ImagePickerController::choosePicture(const std::string& fileName) {
    if (m_sourceType != ImagePickerSourceType::Camera || !isSourceTypeAvailable(m_sourceType)) {
        return Error{kErrorDomain, 1, "No camera is available."};
    }
    // The name comes from the page: it must stay inside the camera folder.
    auto file = foundation::containedChild(*cameraFolderSetting(), fileName);
    if (!file) return file.error();
    auto image = ImageEncoding::imageWithContentsOfFile(file.value(), "camera/" + fileName);
    if (!image) return image.error();
    // The image is copied into the closure because the local result is gone by the time the loop
    // runs it.
    deliver([image = image.value()](ImagePickerControllerDelegate& delegate, ImagePickerController& picker) {
        delegate.imagePickerControllerDidFinishPickingImage(picker, image, {});
    });
    // Success means the answer is queued, not that the delegate has received it.
    return Status::success();
}

void ImagePickerController::cancel() {
    deliver([](ImagePickerControllerDelegate& delegate, ImagePickerController& picker) {
        delegate.imagePickerControllerDidCancel(picker);
    });
}

void ImagePickerController::deliver(std::function<void(ImagePickerControllerDelegate&, ImagePickerController&)> call) {
    // The strong pointer keeps the picker alive until the posted call has run. The delegate stays
    // weak: if it is gone by then, the answer is dropped. It is also the delegate set at this
    // moment, so a later setDelegate does not redirect the answer.
    auto self = sharedAs<ImagePickerController>();
    std::weak_ptr<ImagePickerControllerDelegate> delegate = m_delegate;
    foundation::RunLoop::main().post(
        [self, delegate, call = std::move(call)] {
            auto target = delegate.lock();
            if (self && target) call(*target, *self);
        },
        "image picker: answer");
}

}  // namespace platform::media
