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

photoInsideAlbum::~photoInsideAlbum() { m_stopThumbnails->store(true); }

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
    m_stopThumbnails->store(true);
    m_stopThumbnails = std::make_shared<std::atomic<bool>>(false);
    m_photosArray.clear();
    if (m_activityIndicator) {
        const ui::Rect bounds = view()->bounds();
        m_activityIndicator->setCenter({bounds.width / 2, bounds.height / 2});
        m_activityIndicator->startAnimating();
    }
    preparePhotos();
}

void photoInsideAlbum::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    m_stopThumbnails->store(true);
}

// The album is read off the main thread. One longer than a screen is read in two steps: the photos of
// its first screen, whose thumbnails are made on every core as each is known and whose tiles are built
// meanwhile, then, once those thumbnails are back, the whole album, whose further tiles are added
// below. So while the pictures the person waits for decode on every core, the rest of the album and
// its tiles take none of them.
void photoInsideAlbum::preparePhotos() {
    const std::size_t firstScreen = m_holderView && m_objApp ? tilesInFirstScreen(gridShape()) : 0;
    m_firstScreenOnly = false;
    if (firstScreen == 0) {
        readWholeAlbum(++m_preparation);
    } else {
        readFirstScreen(++m_preparation, firstScreen);
    }
}

void photoInsideAlbum::readFirstScreen(std::uint64_t preparation, std::size_t atMost) {
    auto album = m_assetGroup;
    // Pictures still kept from an earlier showing are not made again.
    auto kept = std::make_shared<const std::set<std::string>>(m_thumbnails.keys());
    // The grid the first screen's tiles went into; only the main thread touches it.
    auto grid = std::make_shared<std::optional<std::uint64_t>>();
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    // The loop joins its background threads before it ends, so the job may post to it.
    RunLoop& loop = RunLoop::main();
    loop.runInBackground(
        [&loop, album, atMost, kept, grid, weak, preparation, stop = m_stopThumbnails] {
            // Its threads come up while the album's names are listed, and each photo starts decoding
            // as soon as it is known, with no turn of the main thread in between.
            ThumbnailBatch batch(album ? atMost : 0, stop);
            std::vector<std::shared_ptr<media::PhotoAsset>> found;
            std::vector<std::string> onTheirWay;
            bool whole = true;
            if (!album) {
                platform::foundation::log("nil assetes");
            } else {
                platform::foundation::log("enumerating photos");
                album->enumerateAssets([&](std::shared_ptr<media::PhotoAsset> photo, int, bool& stopListing) {
                    if (!photo) return;
                    if (std::string key = photoKey(*photo); !kept->contains(key)) {
                        onTheirWay.push_back(std::move(key));
                        batch.add(photo);
                    }
                    found.push_back(std::move(photo));
                    if (found.size() < atMost) return;
                    whole = false;
                    stopListing = true;
                });
            }
            // The tiles are built on the main thread while the pictures decode; posted before the
            // thumbnails are handed back, so they are there to take them.
            loop.post(
                [weak, preparation, grid, found = std::move(found), onTheirWay = std::move(onTheirWay), whole]() mutable {
                    auto self = weak.lock();
                    if (!self || self->m_preparation != preparation) return;
                    self->showFirstScreen(std::move(found), onTheirWay, whole);
                    *grid = self->m_grid;
                },
                "photo grid: show the first screen");
            // Posted by whichever thread makes the last picture: the main thread is woken at once, not
            // after this thread has woken to join the others.
            batch.finish([&loop, weak, preparation, grid](std::vector<ThumbnailBatch::Made> made) {
                loop.post(
                    [&loop, weak, preparation, grid, made = std::move(made)]() mutable {
                        auto self = weak.lock();
                        if (!self) return;
                        self->takeThumbnails(std::move(made), *grid);
                        if (self->m_preparation != preparation || !self->m_firstScreenOnly) return;
                        // Behind what already waits for this thread, the page's look at the pictures just drawn.
                        loop.post(
                            [weak, preparation] {
                                auto again = weak.lock();
                                if (again && again->m_preparation == preparation && again->m_firstScreenOnly) {
                                    again->readWholeAlbum(preparation);
                                }
                            },
                            "photo grid: read the rest of the album");
                    },
                    "photo grid: draw the first screen's thumbnails");
            });
        });
}

void photoInsideAlbum::readWholeAlbum(std::uint64_t preparation) {
    auto album = m_assetGroup;
    auto found = std::make_shared<std::vector<std::shared_ptr<media::PhotoAsset>>>();
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    RunLoop::main().runInBackground(
        [album, found] {
            if (!album) {
                platform::foundation::log("nil assetes");
                return;
            }
            platform::foundation::log("enumerating photos");
            *found = album->assets();
        },
        [weak, preparation, found] {
            auto self = weak.lock();
            if (!self || self->m_preparation != preparation) return;
            self->setTitle("Pick Photos");
            self->showAlbum(std::move(*found));
        },
        "photo grid: read the album");
}

void photoInsideAlbum::showFirstScreen(std::vector<std::shared_ptr<media::PhotoAsset>> photos,
                                       const std::vector<std::string>& onTheirWay, bool whole) {
    setTitle("Pick Photos");
    m_firstScreenOnly = !whole;
    m_photosArray = std::move(photos);
    buildGrid(onTheirWay);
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
        buildGrid();
    }
}

void photoInsideAlbum::resetLayOut() { createView(); }

void photoInsideAlbum::backButtonPressed() {
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace photos
