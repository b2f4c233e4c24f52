#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "photos/ClubView.h"
#include "state/AppProtocols.h"
#include "photos/ThumbnailBatch.h"
#include "photos/ThumbnailCache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class AppDelegate;

namespace platform::media {
class PhotoAlbum;
class PhotoAsset;
}  // namespace platform::media
namespace platform::ui {
class ActivityIndicatorView;
class BarButtonItem;
class NavigationController;
class TapGestureRecognizer;
class Toolbar;
}  // namespace platform::ui

namespace photos {

// The photos of one album as a grid of square tiles. The person marks any of them and "Save" hands the
// marked photos to the transfer destination screen, which copies them. Marks belong to the photos, not
// to tile positions, and every rebuilt grid draws them. Thumbnails are made only for the tiles on
// screen, off the main thread, and kept in a bounded cache. The album list's navigation stack owns it.
class photoInsideAlbum : public platform::ui::ViewController,
                         public ThumbSelected,
                         public platform::ui::PopoverControllerDelegate,
                         public platform::ui::ScrollViewDelegate,
                         public PanelHolder {
public:
    static constexpr const char* kClassName = "photoInsideAlbum";
    static constexpr const char* kTransferClassName = "FolderCopyScreen";
    static constexpr double kTileSide = 106;

    explicit photoInsideAlbum(std::string nibName = kClassName);
    ~photoInsideAlbum() override;
    std::string className() const override { return kClassName; }

    void setAssetGroup(std::shared_ptr<platform::media::PhotoAlbum> album) { m_assetGroup = std::move(album); }
    const std::shared_ptr<platform::media::PhotoAlbum>& assetGroup() const { return m_assetGroup; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) override { return true; }
    void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;

    void preparePhotos();
    void createView();
    void resetLayOut();
    void thumbClickAction(ClubView& tile) override;
    void savePhotos();
    void removeScrollViewFromSuperView();
    void closePanel() override;
    void backButtonPressed();
    void scrollViewDidScroll(platform::ui::ScrollView&) override;
    void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) override;

    // For tests and the page.
    const std::vector<std::shared_ptr<platform::media::PhotoAsset>>& photosArray() const { return m_photosArray; }
    std::vector<std::shared_ptr<platform::media::PhotoAsset>> markedPhotos() const;
    const std::shared_ptr<platform::ui::ScrollView>& scrollView() const { return m_scrollView; }
    std::vector<std::shared_ptr<ClubView>> tiles() const;
    const std::shared_ptr<platform::ui::PopoverController>& popOverController() const { return m_popOverController; }
    const std::shared_ptr<platform::ui::NavigationController>& navControllerForPopOver() const { return m_navControllerForPopOver; }
    const ThumbnailCache& thumbnailCache() const { return m_thumbnails; }

private:
    struct GridShape {
        platform::ui::Size area;
        int columns;
        double pitch;
        double tileSide;
        double margin;
    };
    GridShape gridShape() const;
    // How many tiles from the top are drawn first: those in view and the row below them.
    static std::size_t tilesInFirstScreen(const GridShape& shape);
    // Reads the album's first `atMost` photos off the main thread and makes their thumbnails there on
    // every core as each becomes known; their tiles are shown meanwhile, as a grid of its own unless
    // that was the whole album.
    void readFirstScreen(std::uint64_t preparation, std::size_t atMost);
    // Reads the whole album off the main thread (its files shared out over the cores) and shows it.
    void readWholeAlbum(std::uint64_t preparation);
    // Shows the album's first photos, the whole album when `whole`; `onTheirWay` are the keys of those
    // whose thumbnails are being made already.
    void showFirstScreen(std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos,
                         const std::vector<std::string>& onTheirWay, bool whole);
    // Shows the whole album: below the first screen's tiles when it still starts with their photos.
    void showAlbum(std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos);
    // Lays out a new grid of m_photosArray and makes the thumbnails of its tiles in view, but for those
    // whose keys are in `onTheirWay`, which are being made already.
    void buildGrid(const std::vector<std::string>& onTheirWay = {});
    // Adds the tiles of m_photosArray from `from` on to the grid shown.
    void extendGrid(std::size_t from);
    // Sizes the scroll view's content for m_photosArray and adds its tiles from `from` on.
    void addTiles(const GridShape& shape, std::size_t from);
    // How many tiles from the top show the first of these photos, in order (0 if any differs).
    std::size_t tilesShowingTheStartOf(const std::vector<std::shared_ptr<platform::media::PhotoAsset>>& photos) const;
    // A new grid number: thumbnails still on their way for an older one are kept but not drawn.
    void beginGrid();
    // Of these photos, those with no thumbnail kept or on its way, now marked on their way.
    std::vector<std::shared_ptr<platform::media::PhotoAsset>> takeThumbnailsToMake(
        std::span<const std::shared_ptr<platform::media::PhotoAsset>> photos);
    // Starts making the thumbnails of the tiles now in view that have none yet.
    void drawVisibleThumbnails();
    // Makes these photos' thumbnails off the main thread, then draws them on this grid's tiles.
    void makeThumbnails(std::vector<std::shared_ptr<platform::media::PhotoAsset>> wanted);
    // Keeps the thumbnails made and draws them on the tiles of grid number `grid` if it is still shown.
    void takeThumbnails(std::vector<ThumbnailBatch::Made> made, std::optional<std::uint64_t> grid);
    void showMessage(const std::string& message);
    void presentDestination(const std::shared_ptr<platform::ui::ViewController>& destination);
    static std::string photoKey(const platform::media::PhotoAsset& photo);

    AppDelegate* m_objApp = nullptr;
    std::shared_ptr<platform::media::PhotoAlbum> m_assetGroup;
    std::vector<std::shared_ptr<platform::media::PhotoAsset>> m_photosArray;
    // The marked photos by identity (their file in the library), so that a mark always names the photo
    // the person saw marked, whatever the grid's order after a rebuild or a change to the album.
    std::set<std::string> m_selection;
    // Each preparation and each grid gets a number; late answers for an older one are dropped.
    std::uint64_t m_preparation = 0;
    std::uint64_t m_grid = 0;
    // The grid shows the album's first screen alone, the whole album being read after its thumbnails.
    bool m_firstScreenOnly = false;
    std::set<std::string> m_thumbnailsInFlight;
    // Set once the screen is left: the thumbnails not yet begun for it are not made. Each showing of
    // the screen has its own.
    std::shared_ptr<std::atomic<bool>> m_stopThumbnails = std::make_shared<std::atomic<bool>>(false);
    ThumbnailCache m_thumbnails;

    std::shared_ptr<platform::ui::View> m_holderView;
    std::shared_ptr<platform::ui::ScrollView> m_scrollView;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::Toolbar> m_iPadToolBar;
    std::shared_ptr<platform::ui::BarButtonItem> m_saveItem;
    std::shared_ptr<platform::ui::PopoverController> m_popOverController;
    std::shared_ptr<platform::ui::NavigationController> m_navControllerForPopOver;
    std::shared_ptr<platform::ui::TapGestureRecognizer> m_tapGestureRecognizer;
    platform::foundation::ObserverToken m_rotation;
};

}  // namespace photos
