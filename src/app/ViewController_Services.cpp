/*
 * Runs the file preview and the camera for the root screen. A preview starts in pushForQuickLook,
 * which forgets the last path; the preview controller then asks back for its one item, and the
 * path is built from the shared app state. The camera goes from openCamera to one of the two
 * picker callbacks, and both end in closePicker, which undoes the presentation used on that kind
 * of device. A photo is encoded as PNG and written into Documents.
 */
#include "app/ViewController.h"

#include "app/CameraPhotoName.h"
#include "state/AppDelegate.h"
#include "state/ScratchFolder.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/media/ImageEncoding.h"
#include "platform/media/NewFileWriter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
namespace media = platform::media;
namespace ui = platform::ui;

// Takes the window's second subview to be the banner, so the order of the window's subviews
// matters here. With fewer than two subviews, or a banner already hidden, m_isProgressBarVisible
// stays as it was.
void ViewController::hideBannerForService() {
    if (ui::Device::current().isPad()) return;
    auto window = ui::Application::shared().keyWindow();
    if (!window || window->subviews().size() < 2) return;
    const auto& banner = window->subviews()[1];
    if (banner->isHidden()) return;
    banner->setHidden(true);
    m_isProgressBarVisible = true;
}

void ViewController::pushForQuickLook() {
    // Without this the data source would hand back the path of the previous preview.
    m_filePathString.clear();
    hideBannerForService();
    auto stack = navigationController();
    if (!stack) return;
    stack->setNavigationBarHidden(false);
    stack->navigationBar()->setBarStyle(ui::BarStyle::Default);
    auto preview = std::make_shared<media::PreviewController>();
    preview->setDataSource(sharedAs<ViewController>());
    // The page reads the file shown for as long as the preview is up; a list beneath that lists again
    // meanwhile must not sweep a downloaded file away from under it.
    ScratchFolder::keepWhileAlive(preview);
    stack->pushViewController(preview, true);
}

int ViewController::numberOfPreviewItemsInPreviewController(media::PreviewController&) { return 1; }

fs::path ViewController::previewControllerPreviewItemAtIndex(media::PreviewController&, int) {
    if (!m_filePathString.empty()) return m_filePathString;
    AppDelegate& objApp = AppDelegate::shared();
    const fs::path documents = platform::foundation::AppHome::current().documents();
    if (objApp.screenStorage() != Storage::Device) {
        // For a cloud, the file is looked up in the scratch folder by its name alone; the folder
        // shown plays no part.
        m_filePathString = ScratchFolder::root(ScratchFolder::Kind::TempFilesFolder) / objApp.myFileName();
    } else {
        // The folder shown may be written with a leading "/"; it is a path below Documents either way.
        const fs::path folder = fs::path(objApp.appendPathString()).relative_path();
        // With "/Work" and "a.pdf", relative_path gives "Work" and the result is
        // Documents/Work/a.pdf. Joined with its leading slash, the absolute path would replace
        // Documents altogether.
        m_filePathString = documents / folder / objApp.myFileName();
    }
    return m_filePathString;
}

void ViewController::openCamera() {
    m_imagePickerController = std::make_shared<media::ImagePickerController>();
    m_imagePickerController->setDelegate(sharedAs<ViewController>());
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) {
        showMessage("Device does not support camera option");
        return;
    }
    m_imagePickerController->setSourceType(media::ImagePickerSourceType::Camera);
    if (ui::Device::current().isPad()) {
        m_imagePickerController->navigationBar()->setTranslucent(false);
        auto content = std::make_shared<ui::ViewController>();
        content->setContentSizeForViewInPopover(view()->frame().size());
        // The iPad shows the picker's view inside a plain controller in a popover, while the
        // iPhone presents the picker itself. That is why closePicker has two branches.
        content->view()->addSubview(m_imagePickerController->view());
        m_popoverController = std::make_shared<ui::PopoverController>(content);
        m_popoverController->presentPopoverFromRect({0, 0, 10, 0}, view(), 0, true);
        m_imagePickerController->view()->setFrame(content->view()->frame());
        return;
    }
    hideBannerForService();
    if (auto stack = navigationController()) stack->presentViewController(m_imagePickerController, true);
}

void ViewController::imagePickerControllerDidFinishPickingImage(media::ImagePickerController&, const ui::Image& image,
                                                                const media::ImagePickerEditingInfo&) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    std::error_code ec;
    // The error code keeps a failure here from throwing; a write that fails afterwards is reported
    // on its own.
    fs::create_directories(documents, ec);
    auto png = media::ImageEncoding::pngData(image);
    std::optional<std::string> failure;
    if (!png) {
        failure = png.error().message;
    } else {
        const std::string stem = cameraPhotoStem(platform::foundation::DateFormatter::now());
        // The writer gets a way to make names, not one fixed name: the stem comes from the current
        // time and n varies the result. The lambda borrows stem, so it must not be kept beyond
        // this call.
        auto written = media::NewFileWriter::write(documents, [&stem](int n) { return cameraPhotoName(stem, n); },
                                                   png.value());
        if (!written) failure = written.error().message;
    }
    // The picker closes on success and failure alike, and before the alert, so the message does
    // not go up over a picker that is about to leave.
    closePicker();
    if (failure) {
        // The detailed reason goes to the log only; the user sees one general sentence.
        platform::foundation::log("The photo was not saved: " + *failure);
        showMessage("The photo could not be saved.");
    }
}

void ViewController::imagePickerControllerDidCancel(media::ImagePickerController&) { closePicker(); }

void ViewController::closePicker() {
    if (ui::Device::current().isPad()) {
        if (m_popoverController) m_popoverController->dismissPopoverAnimated(true);
        m_popoverController.reset();
    } else if (auto stack = navigationController()) {
        stack->dismissViewController(true);
    }
}
