/*
 * Lets the user mark thumbnails in an album and hands the marked photos to the transfer screen.
 * Taps on tiles fill m_selection with photo keys; savePhotos turns those keys back into assets,
 * gives them to a new destination controller, and then shows it. On an iPad the destination sits
 * in a popover held by m_popOverController, elsewhere in a panel laid over this view and held by
 * m_navControllerForPopOver. A non-null m_navControllerForPopOver means the panel is open, and
 * closing it has to take back both the panel's view and the tap recognizer lent to the bars.
 */
#include "photos/photoInsideAlbum.h"

#include <filesystem>
#include <system_error>

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/PhonePanelFrame.h"
#include "state/TransferHandOver.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace ui = platform::ui;
namespace media = platform::media;

namespace photos {

namespace {

constexpr const char* kPhotoCopyMode = "uploadAlbumPhotoOperation";

}  // namespace

// While the phone panel is open, a tap on a tile just closes it and leaves the marks as they were.
void photoInsideAlbum::thumbClickAction(ClubView& tile) {
    if (m_navControllerForPopOver) {
        removeScrollViewFromSuperView();
        return;
    }
    if (!tile.asset()) return;
    const std::string key = photoKey(*tile.asset());
    const bool mark = !m_selection.contains(key);
    if (mark) {
        m_selection.insert(key);
    } else {
        m_selection.erase(key);
    }
    tile.setMarked(mark);
}

std::vector<std::shared_ptr<media::PhotoAsset>> photoInsideAlbum::markedPhotos() const {
    std::vector<std::shared_ptr<media::PhotoAsset>> chosen;
    // In the album's order. A marked photo whose file has left the album since the grid was built is
    // not handed over: the copy would only fail on it.
    for (const auto& photo : m_photosArray) {
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be checked counts as missing.
        // The key stays in m_selection either way.
        if (m_selection.contains(photoKey(*photo)) && std::filesystem::exists(photo->path(), ec)) chosen.push_back(photo);
    }
    return chosen;
}

void photoInsideAlbum::savePhotos() {
    std::vector<std::shared_ptr<media::PhotoAsset>> chosen = markedPhotos();
    if (chosen.empty()) {
        showMessage("Please select photos");
        return;
    }
    auto destination = ControllerClasses::make(kTransferClassName, kTransferClassName);
    // A null destination also casts to null, so an unavailable class and one that takes no
    // hand-over end in the same message.
    auto receiver = std::dynamic_pointer_cast<TransferHandOverReceiver>(destination);
    if (!receiver) {
        showMessage("Copying photos to a folder is not available yet.");
        return;
    }
    TransferHandOver handOver;
    handOver.stringToSetScreen = kPhotoCopyMode;
    handOver.photos = std::move(chosen);
    handOver.holder = sharedAs<photoInsideAlbum>();
    // The hand-over comes before the screen is presented, so the destination already has its
    // photos when it appears.
    receiver->takeHandOver(std::move(handOver));
    presentDestination(destination);
}

void photoInsideAlbum::presentDestination(const std::shared_ptr<ui::ViewController>& destination) {
    auto stack = ui::NavigationController::create(destination);
    if (ui::Device::current().isPad()) {
        m_popOverController.reset();
        m_popOverController = std::make_shared<ui::PopoverController>(stack);
        m_popOverController->setDelegate(sharedAs<photoInsideAlbum>());
        m_popOverController->presentPopoverFromBarButtonItem(m_saveItem, ui::popover_arrow::kUp, true);
        return;
    }
    removeScrollViewFromSuperView();
    m_navControllerForPopOver = stack;
    stack->view()->setFrame(phonePanelFrame(*view()));
    view()->addSubview(stack->view());
    // The recognizer is a member and owns this handler, so a strong pointer here would keep the
    // album alive in a cycle.
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    m_tapGestureRecognizer = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->removeScrollViewFromSuperView();
    });
    // A recognizer serves one view at a time: the last view it is given, the tab bar, keeps it.
    if (auto own = navigationController()) own->navigationBar()->addGestureRecognizer(m_tapGestureRecognizer);
    if (auto tabBar = m_objApp->iPhoneDeviceTabBar()) tabBar->addGestureRecognizer(m_tapGestureRecognizer);
}

void photoInsideAlbum::removeScrollViewFromSuperView() {
    // Safe to call at any time: without an open panel it returns at once, which lets touches, tile
    // taps and closePanel call it unconditionally.
    if (!m_navControllerForPopOver) return;
    if (m_tapGestureRecognizer) {
        if (auto tabBar = m_objApp->iPhoneDeviceTabBar()) tabBar->removeGestureRecognizer(*m_tapGestureRecognizer);
        if (auto own = navigationController()) own->navigationBar()->removeGestureRecognizer(*m_tapGestureRecognizer);
        m_tapGestureRecognizer.reset();
    }
    m_navControllerForPopOver->view()->removeFromSuperview();
    m_navControllerForPopOver.reset();
}

void photoInsideAlbum::closePanel() {
    removeScrollViewFromSuperView();
    if (m_popOverController) m_popOverController->dismissPopoverAnimated(true);
    m_popOverController.reset();
}

void photoInsideAlbum::touchesBegan(const std::vector<ui::Touch>&) { removeScrollViewFromSuperView(); }

// Drops the controller once the user has dismissed it, so closePanel does not dismiss it again.
void photoInsideAlbum::popoverControllerDidDismissPopover(ui::PopoverController&) { m_popOverController.reset(); }

void photoInsideAlbum::showMessage(const std::string& message) {
    std::make_shared<ui::AlertView>("Message", message, std::weak_ptr<ui::AlertViewDelegate>(), "OK")->show();
}

}  // namespace photos
