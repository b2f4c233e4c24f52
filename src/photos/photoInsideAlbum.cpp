#include "photos/photoInsideAlbum.h"

#include "state/AppDelegate.h"
#include "photos/PadToolbar.h"
#include "state/NotificationNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"

namespace ui = platform::ui;
namespace media = platform::media;
using platform::foundation::RunLoop;

namespace photos {

photoInsideAlbum::photoInsideAlbum(std::string nibName) : ui::ViewController(std::move(nibName)) {
    declareOutlet("holderView", m_holderView);
    declareOutlet("activityIndicator", m_activityIndicator);
    declareOutlet("iPadToolBar", m_iPadToolBar);
}

void photoInsideAlbum::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    m_objApp = &AppDelegate::shared();
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    m_saveItem = ui::BarButtonItem::withTitle("Save", ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->savePhotos();
    });
    navigationItem()->setRightBarButtonItem(m_saveItem);
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withImage(ui::Image::named("navigation_backBtn.png"), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->backButtonPressed();
        }));
    if (auto stack = navigationController()) stack->refreshBar();
    m_selection.clear();
    m_rotation = platform::foundation::NotificationCenter::defaultCenter().observe(
        notification_names::kRotateDevice, [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock()) self->resetLayOut();
        });
    keepToolbarOnPadOnly(m_iPadToolBar);
}

void photoInsideAlbum::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    m_photosArray.clear();
    if (m_activityIndicator) {
        const ui::Rect bounds = view()->bounds();
        m_activityIndicator->setCenter({bounds.width / 2, bounds.height / 2});
        m_activityIndicator->startAnimating();
    }
    preparePhotos();
}

// The album is read off the main thread; the grid is built once the whole list is back. The first
// screen's photos are handed over as soon as they are known, so their thumbnails are being made while
// the rest of the album is read and the grid is built.
void photoInsideAlbum::preparePhotos() {
    const std::uint64_t preparation = ++m_preparation;
    auto album = m_assetGroup;
    auto found = std::make_shared<std::vector<std::shared_ptr<media::PhotoAsset>>>();
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    const std::size_t firstScreen = m_holderView && m_objApp ? tilesInFirstScreen(gridShape()) : 0;
    // The loop joins its background jobs before it goes, so this job may post to it by plain pointer
    // (a shared one could make the job the loop's last owner, ending the loop on its own thread).
    RunLoop* loop = &RunLoop::main();
    loop->runInBackground(
        [album, found, firstScreen, weak, preparation, loop] {
            if (!album) {
                platform::foundation::log("nil assetes");
                return;
            }
            platform::foundation::log("enumerating photos");
            album->enumerateAssets([&](std::shared_ptr<media::PhotoAsset> photo, int, bool&) {
                if (!photo) return;
                found->push_back(std::move(photo));
                if (found->size() != firstScreen) return;
                loop->post(
                    [weak, preparation, first = *found] {
                        if (auto self = weak.lock()) self->startFirstScreen(preparation, first);
                    },
                    "photo grid: start the first screen's thumbnails");
            });
        },
        [weak, preparation, found] {
            auto self = weak.lock();
            if (!self || self->m_preparation != preparation) return;
            self->m_photosArray = std::move(*found);
            self->setTitle("Pick Photos");
            self->buildGrid(self->m_firstScreenGrid == self->m_grid);
        },
        "photo grid: read the album");
}

void photoInsideAlbum::resetLayOut() { createView(); }

void photoInsideAlbum::backButtonPressed() {
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace photos
