/*
 * Runs the camera button and the new-album prompt of the album screen. addNewAlbum builds the
 * menu, gives it its mode and the names already taken, wraps it in a popover and presents that at
 * an anchor chosen by orientation. A notification can ask the popover to close, and the delegate
 * callback drops both the popover and the observer.
 */
#include "photos/PhotoAlbum.h"

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/ItemRecord.h"
#include "state/NotificationNames.h"
#include "state/OptionsMenu.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"

namespace ui = platform::ui;

namespace photos {

namespace {

constexpr int kPortrait = 1;
constexpr int kLandscapeLeft = 3;
constexpr int kLandscapeRight = 4;
constexpr ui::Rect kPortraitAnchor{255, 923, 320, 10};
constexpr ui::Rect kLandscapeAnchor{517, 668, 320, 1};

}  // namespace

void PhotoAlbum::openCamera() {
    // m_appObj is null until viewDidLoad has run; that case and a missing service both end in the
    // log line.
    if (auto push = m_appObj ? m_appObj->objPush() : nullptr) {
        push->openCamera();
    } else {
        platform::foundation::log("no camera service to open");
    }
}

void PhotoAlbum::addNewAlbum() {
    if (m_popOverController) {
        dismissPopOverViewHome();
        m_popOverController.reset();
    }
    auto menu = ControllerClasses::make(OptionsMenu::kClassName, OptionsMenu::kClassName);
    auto options = std::dynamic_pointer_cast<OptionsMenu>(menu);
    // The cast gives null both for a menu that could not be made and for one of another class, so
    // this check covers the two.
    if (!options) {
        platform::foundation::log("the album prompt is not available");
        return;
    }
    options->setIsCreatingAlbum(true);
    options->setStringToSetScreen(OptionsMenu::kAddPhotoAlbumMode);
    offerAlbumNamesAsTaken();
    m_popOverController = std::make_shared<ui::PopoverController>(ui::NavigationController::create(menu));
    m_popOverController->setDelegate(sharedAs<PhotoAlbum>());
    std::weak_ptr<PhotoAlbum> weak = sharedAs<PhotoAlbum>();
    // The token is kept in a member so that the observer can be dropped together with the popover.
    m_popoverClosing = platform::foundation::NotificationCenter::defaultCenter().observe(
        notification_names::kdismissPopOverViewHome, [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock()) self->dismissPopOverViewHome();
        });
    // The menu's own layout sets the size the popover shows at.
    menu->loadViewIfNeeded();
    m_popOverController->setPopoverContentSize(menu->contentSizeForViewInPopover());
    const int orientation = m_appObj->interFaceOrientation();
    if (orientation == kPortrait) {
        m_popOverController->presentPopoverFromRect(kPortraitAnchor, view(), ui::popover_arrow::kDown, true);
    } else if (orientation == kLandscapeLeft || orientation == kLandscapeRight) {
        m_popOverController->presentPopoverFromRect(kLandscapeAnchor, view(), ui::popover_arrow::kDown, true);
    }
}

void PhotoAlbum::offerAlbumNamesAsTaken() {
    auto taken = std::make_shared<ItemRecordList>();
    for (std::size_t i = 0; i < m_thumbnailsName.size(); ++i) {
        ItemRecord record;
        // Albums "Trips" and "Work" give two records, the first holding "Trips" under folderKey(0)
        // and the second "Work" under folderKey(1).
        record[folderKey(static_cast<int>(i))] = m_thumbnailsName[i];
        taken->push_back(std::move(record));
    }
    m_appObj->setArrayToAvoidDuplicateFolder(std::move(taken));
}

void PhotoAlbum::dismissPopOverViewHome() {
    // This only starts the dismissal; the pointer is left for popoverControllerDidDismissPopover
    // or addNewAlbum to clear.
    if (m_popOverController) m_popOverController->dismissPopoverAnimated(true);
}

void PhotoAlbum::popoverControllerDidDismissPopover(ui::PopoverController&) {
    m_popOverController.reset();
    m_popoverClosing.reset();
}

}  // namespace photos
