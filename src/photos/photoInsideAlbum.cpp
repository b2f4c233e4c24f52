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

// The album is read off the main thread. One longer than a screen is read in two steps: the photos of
// its first screen, whose tiles are built and whose thumbnails are made at once, then, once those are
// back, the whole album, whose further tiles are added below. So while the pictures the person waits
// for decode on every core, the rest of the album and its tiles take none of them.
void photoInsideAlbum::preparePhotos() {
    const std::size_t firstScreen = m_holderView && m_objApp ? tilesInFirstScreen(gridShape()) : 0;
    m_firstScreenOnly = false;
    readAlbum(++m_preparation, firstScreen);
}

void photoInsideAlbum::readAlbum(std::uint64_t preparation, std::size_t atMost) {
    auto album = m_assetGroup;
    auto found = std::make_shared<std::vector<std::shared_ptr<media::PhotoAsset>>>();
    auto whole = std::make_shared<bool>(true);
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    RunLoop::main().runInBackground(
        [album, found, whole, atMost] {
            if (!album) {
                platform::foundation::log("nil assetes");
                return;
            }
            platform::foundation::log("enumerating photos");
            if (atMost == 0) {
                *found = album->assets();
                return;
            }
            album->enumerateAssets([&](std::shared_ptr<media::PhotoAsset> photo, int, bool& stop) {
                if (!photo) return;
                found->push_back(std::move(photo));
                if (found->size() < atMost) return;
                *whole = false;
                stop = true;
            });
        },
        [weak, preparation, found, whole] {
            auto self = weak.lock();
            if (!self || self->m_preparation != preparation) return;
            self->setTitle("Pick Photos");
            if (*whole) {
                self->showAlbum(std::move(*found));
                return;
            }
            self->m_photosArray = std::move(*found);
            self->m_firstScreenOnly = true;
            self->buildGrid([weak, preparation] {
                auto again = weak.lock();
                if (again && again->m_preparation == preparation) again->readAlbum(preparation, 0);
            });
        },
        "photo grid: read the album");
}

void photoInsideAlbum::showAlbum(std::vector<std::shared_ptr<media::PhotoAsset>> photos) {
    // The tiles of the first screen stay as they are (drawn, marked, scrolled) when the album still
    // starts with their photos.
    const std::size_t shown = m_firstScreenOnly ? tilesShowingTheStartOf(photos) : 0;
    m_firstScreenOnly = false;
    m_photosArray = std::move(photos);
    if (shown > 0) {
        extendGrid(shown);
    } else {
        buildGrid({});
    }
}

void photoInsideAlbum::resetLayOut() { createView(); }

void photoInsideAlbum::backButtonPressed() {
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace photos
