#include "photos/photoInsideAlbum.h"

#include <algorithm>
#include <map>
#include <optional>

#include "state/AppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"

namespace ui = platform::ui;
namespace media = platform::media;
using platform::foundation::RunLoop;

namespace photos {

namespace {

constexpr double kMargin = 10;
constexpr double kPadPitch = 116;
// The iPhone's three columns share its width with equal gaps at both edges and between the tiles.
constexpr double kPhoneGap = 4;
constexpr double kPhoneBarHeight = 44;
constexpr ui::Size kPadLandscapeArea{750, 660};
constexpr ui::Size kPadPortraitArea{477, 905};
constexpr int kPhoneColumns = 3;
constexpr double kPadLandscapeShift = 25;
// Tiles within this distance below the visible part get their pictures too, so a short scroll shows
// drawn tiles at once.
constexpr double kPrefetchRows = 1;

}  // namespace

photoInsideAlbum::GridShape photoInsideAlbum::gridShape() const {
    if (!ui::Device::current().isPad()) {
        const ui::Size screen = ui::Device::current().mainScreenBounds().size();
        const double side = (screen.width - (kPhoneColumns + 1) * kPhoneGap) / kPhoneColumns;
        return {{screen.width, screen.height - kPhoneBarHeight}, kPhoneColumns, side + kPhoneGap, side, kPhoneGap};
    }
    const ui::Size area = m_objApp->strOrientation() == "Landscape" ? kPadLandscapeArea : kPadPortraitArea;
    return {area, static_cast<int>((area.width - kMargin) / kPadPitch), kPadPitch, kTileSide, kMargin};
}

std::size_t photoInsideAlbum::tilesInFirstScreen(const GridShape& shape) {
    const double bottom = shape.area.height + kPrefetchRows * shape.pitch;
    std::size_t rows = 0;
    while (shape.margin + shape.pitch * static_cast<double>(rows) <= bottom) ++rows;
    return rows * static_cast<std::size_t>(shape.columns);
}

void photoInsideAlbum::beginGrid() {
    ++m_grid;
    m_thumbnailsInFlight.clear();
}

std::vector<std::shared_ptr<media::PhotoAsset>> photoInsideAlbum::takeThumbnailsToMake(
    std::span<const std::shared_ptr<media::PhotoAsset>> photos) {
    std::vector<std::shared_ptr<media::PhotoAsset>> wanted;
    for (const auto& photo : photos) {
        if (!photo) continue;
        const std::string key = photoKey(*photo);
        if (!m_thumbnails.find(key) && m_thumbnailsInFlight.insert(key).second) wanted.push_back(photo);
    }
    return wanted;
}

void photoInsideAlbum::createView() { buildGrid(); }

void photoInsideAlbum::buildGrid(const std::vector<std::string>& onTheirWay) {
    if (!m_holderView) return;
    beginGrid();
    m_thumbnailsInFlight.insert(onTheirWay.begin(), onTheirWay.end());
    const GridShape shape = gridShape();
    if (m_scrollView) m_scrollView->removeFromSuperview();
    m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, shape.area.width, shape.area.height});
    m_scrollView->setScrollDelegate(sharedAs<photoInsideAlbum>());
    m_holderView->addSubview(m_scrollView);
    // The pictures of the tiles in view are decoding while the tiles are built.
    const std::size_t firstScreen = std::min(tilesInFirstScreen(shape), m_photosArray.size());
    makeThumbnails(takeThumbnailsToMake(std::span(m_photosArray).first(firstScreen)));
    addTiles(shape, 0);
    m_scrollView->setScrollsToTop(true);
    m_scrollView->setNeedsLayout();
    drawVisibleThumbnails();
    if (m_activityIndicator && m_activityIndicator->isAnimating()) m_activityIndicator->stopAnimating();
}

void photoInsideAlbum::extendGrid(std::size_t from) {
    if (!m_scrollView) return;
    addTiles(gridShape(), from);
    m_scrollView->setNeedsLayout();
    drawVisibleThumbnails();
}

void photoInsideAlbum::addTiles(const GridShape& shape, std::size_t from) {
    const auto count = static_cast<int>(m_photosArray.size());
    const int rows = (count + shape.columns - 1) / shape.columns;
    m_scrollView->setContentSize({shape.area.width, rows * shape.pitch + shape.margin});
    // In landscape the iPad grid sits 25 points further right. The container's word decides, as it
    // does for the columns: the screen's own orientation is updated only after the container has
    // asked for the new layout.
    const bool padLandscape = ui::Device::current().isPad() && m_objApp->strOrientation() == "Landscape";
    const double shift = padLandscape ? kPadLandscapeShift : 0;
    std::weak_ptr<ThumbSelected> delegate = sharedAs<photoInsideAlbum>();
    // One read of the tile's file serves every tile.
    auto tileFile = ClubView::interfaceFile();
    if (!tileFile) platform::foundation::log("photo grid: " + tileFile.error().message);
    for (int i = static_cast<int>(from); tileFile && i < count; ++i) {
        auto tile = ClubView::loadView(tileFile.value());
        if (!tile) {
            platform::foundation::log("photo grid: " + tile.error().message);
            break;
        }
        ClubView& club = *tile.value();
        club.setDelegate(delegate);
        club.setTag(i);
        const int row = i / shape.columns;
        const int column = i % shape.columns;
        club.setFrame({shape.margin + shape.pitch * column + shift, shape.margin + shape.pitch * row, shape.tileSide, shape.tileSide});
        m_scrollView->addSubview(tile.value());
        club.setImageView(m_photosArray[static_cast<std::size_t>(i)]);
        // The marks come from the selection, so a rebuilt grid shows exactly what Save would hand over.
        club.setMarked(m_selection.contains(photoKey(*m_photosArray[static_cast<std::size_t>(i)])));
    }
}

std::size_t photoInsideAlbum::tilesShowingTheStartOf(const std::vector<std::shared_ptr<media::PhotoAsset>>& photos) const {
    const auto shown = tiles();
    if (shown.size() > photos.size()) return 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!shown[i]->asset() || !photos[i] || photoKey(*shown[i]->asset()) != photoKey(*photos[i])) return 0;
    }
    return shown.size();
}

std::vector<std::shared_ptr<ClubView>> photoInsideAlbum::tiles() const {
    std::vector<std::shared_ptr<ClubView>> found;
    if (!m_scrollView) return found;
    for (const auto& view : m_scrollView->subviews()) {
        if (auto tile = std::dynamic_pointer_cast<ClubView>(view)) found.push_back(std::move(tile));
    }
    return found;
}

void photoInsideAlbum::scrollViewDidScroll(ui::ScrollView&) { drawVisibleThumbnails(); }

void photoInsideAlbum::drawVisibleThumbnails() {
    if (!m_scrollView) return;
    const ui::Rect visible = m_scrollView->bounds();
    const double bottom = visible.y + visible.height + kPrefetchRows * gridShape().pitch;
    std::vector<std::shared_ptr<media::PhotoAsset>> wanted;
    for (const auto& tile : tiles()) {
        const ui::Rect frame = tile->frame();
        const bool farAway = frame.y + frame.height < visible.y - visible.height || frame.y > bottom + visible.height;
        // Tiles a screen or more away give their pictures back, so the pictures held stay bounded by
        // the cache however far the person scrolls.
        if (farAway && tile->hasThumbnail()) tile->setThumbnail({});
        if (frame.y + frame.height < visible.y || frame.y > bottom || tile->hasThumbnail() || !tile->asset()) continue;
        const std::string key = photoKey(*tile->asset());
        if (auto kept = m_thumbnails.find(key)) {
            tile->setThumbnail(*kept);
        } else if (m_thumbnailsInFlight.insert(key).second) {
            wanted.push_back(tile->asset());
        }
    }
    makeThumbnails(std::move(wanted));
}

void photoInsideAlbum::makeThumbnails(std::vector<std::shared_ptr<media::PhotoAsset>> wanted) {
    if (wanted.empty()) return;
    std::weak_ptr<photoInsideAlbum> weak = sharedAs<photoInsideAlbum>();
    // The loop joins its background threads before it ends, so the job may post to it.
    RunLoop& loop = RunLoop::main();
    loop.runInBackground([&loop, wanted = std::move(wanted), weak, grid = m_grid, stop = m_stopThumbnails] {
        // Each picture is read and decoded on its own, so they are shared out over the cores.
        ThumbnailBatch batch(wanted.size(), stop);
        for (const auto& photo : wanted) batch.add(photo);
        batch.finish([&loop, weak, grid](std::vector<ThumbnailBatch::Made> made) {
            loop.post(
                [weak, grid, made = std::move(made)]() mutable {
                    if (auto self = weak.lock()) self->takeThumbnails(std::move(made), grid);
                },
                "photo grid: draw thumbnails");
        });
    });
}

void photoInsideAlbum::takeThumbnails(std::vector<ThumbnailBatch::Made> made, std::optional<std::uint64_t> grid) {
    for (const auto& thumbnail : made) {
        if (thumbnail.image) m_thumbnails.insert(photoKey(*thumbnail.photo), *thumbnail.image);
    }
    // A grid rebuilt since (a rotation) asked for its own pictures; these wait in the cache.
    if (grid != m_grid) return;
    std::map<std::string, ui::Image> byKey;
    for (auto& thumbnail : made) {
        std::string key = photoKey(*thumbnail.photo);
        m_thumbnailsInFlight.erase(key);
        if (thumbnail.image) byKey.emplace(std::move(key), std::move(*thumbnail.image));
    }
    for (const auto& tile : tiles()) {
        if (!tile->asset() || tile->hasThumbnail()) continue;
        if (auto it = byKey.find(photoKey(*tile->asset())); it != byKey.end()) tile->setThumbnail(it->second);
    }
}

std::string photoInsideAlbum::photoKey(const media::PhotoAsset& photo) { return photo.path().string(); }

}  // namespace photos
