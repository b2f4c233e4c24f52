/*
 * Lists the photo library's albums in a table and opens the tapped one in a grid. Each appearance
 * starts a new enumeration, whose callback fills three parallel vectors with the counts, names and
 * groups; one index, the table row, serves all three. The table is reloaded as each album arrives,
 * so the list grows row by row. viewDidLoad stores the shared app delegate that the camera and
 * album prompt code use later.
 */
#include "photos/PhotoAlbum.h"

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "photos/PadToolbar.h"
#include "photos/photoInsideAlbum.h"
#include "platform/foundation/Log.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"

namespace ui = platform::ui;
namespace media = platform::media;

namespace photos {

namespace {

constexpr double kPadRowHeight = 54;
constexpr double kPhoneRowHeight = 45;
constexpr double kPhoneTableHeight = 480;
constexpr ui::Rect kAlbumIconFrame{5, 10, 32, 32};

}  // namespace

void PhotoAlbum::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        // An empty nib name falls back to the class name, which is also the constructor's default.
        return std::make_shared<PhotoAlbum>(nibName.empty() ? kClassName : nibName);
    });
}

PhotoAlbum::PhotoAlbum(std::string nibName) : ui::ViewController(std::move(nibName)) {
    declareOutlet("albumTableView", m_albumTableView);
    declareOutlet("iPadToolBar", m_iPadToolBar);
    declareAction("addNewAlbum:", [this](ui::UiObject&) { addNewAlbum(); });
}

void PhotoAlbum::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    m_appObj = &AppDelegate::shared();
    m_appObj->setObjChart(sharedAs<PhotoAlbum>());
    setTitle("Photo Albums");
    // The handler is kept by this screen's own navigation item, so a strong pointer in it would
    // form a cycle and keep the screen alive.
    std::weak_ptr<PhotoAlbum> weak = sharedAs<PhotoAlbum>();
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Camera, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->openCamera();
    }));
    if (auto stack = navigationController()) stack->refreshBar();
    keepToolbarOnPadOnly(m_iPadToolBar);
}

void PhotoAlbum::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    enumerateAlbums();
}

void PhotoAlbum::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Only the phone gets the fixed table height; on a pad, or without a connected table, nothing
    // is changed.
    if (ui::Device::current().isPad() || !m_albumTableView) return;
    ui::Rect frame = m_albumTableView->frame();
    frame.height = kPhoneTableHeight;
    m_albumTableView->setFrame(frame);
    m_albumTableView->reloadData();
}

void PhotoAlbum::folderCreated(bool created) {
    if (created) enumerateAlbums();
}

void PhotoAlbum::enumerateAlbums() {
    // The three lists are emptied together and the table is reloaded before the first answer, so
    // no row of the old list is left to be tapped.
    m_numbers.clear();
    m_thumbnailsName.clear();
    m_groups.clear();
    m_assetsLibrary = std::make_shared<media::PhotoLibrary>();
    reloadTableView();
    // If the screen appears twice, the counter goes from 1 to 2; a late answer that carries 1 no
    // longer matches, so it stops its enumeration and adds nothing.
    const std::uint64_t enumeration = ++m_enumeration;
    std::weak_ptr<PhotoAlbum> weak = sharedAs<PhotoAlbum>();
    m_assetsLibrary->enumerateAlbums(
        [weak, enumeration](std::shared_ptr<media::PhotoAlbum> album, bool& stop) {
            auto self = weak.lock();
            if (!self || self->m_enumeration != enumeration) {
                stop = true;
                return;
            }
            // A null album adds no row and leaves the lists as they are.
            if (!album) return;
            // The count and name are read before the album is moved into m_groups, since the
            // pointer is empty after that. All three lists grow before the reload, so a row never
            // finds one of them shorter.
            self->m_numbers.push_back(std::to_string(album->numberOfAssets()));
            self->m_thumbnailsName.push_back(album->name());
            self->m_groups.push_back(std::move(album));
            self->reloadTableView();
        },
        [weak, enumeration](const media::PhotoLibraryError& error) {
            auto self = weak.lock();
            // An error from an older enumeration is dropped as well, so one that was replaced
            // shows no alert.
            if (self && self->m_enumeration == enumeration) self->showLibraryError(error);
        });
}

void PhotoAlbum::showLibraryError(const media::PhotoLibraryError& error) {
    std::make_shared<ui::AlertView>("Error",
                                    "Album Error: " + error.localizedDescription() + " - " + error.localizedRecoverySuggestion(),
                                    std::weak_ptr<ui::AlertViewDelegate>(), "Ok")
        ->show();
    platform::foundation::log("A problem occured " + error.localizedDescription());
}

void PhotoAlbum::reloadTableView() {
    if (m_albumTableView) m_albumTableView->reloadData();
}

int PhotoAlbum::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(m_thumbnailsName.size()); }

double PhotoAlbum::tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    return ui::Device::current().isPad() ? kPadRowHeight : kPhoneRowHeight;
}

std::shared_ptr<ui::TableViewCell> PhotoAlbum::tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "");
    const auto row = static_cast<std::size_t>(path.row);
    // A row past the end gets a blank cell instead of an out-of-range read; checking the names is
    // enough because the counts have the same length.
    if (row >= m_thumbnailsName.size()) return cell;
    auto icon = std::make_shared<ui::ImageView>(kAlbumIconFrame);
    icon->setImage(ui::Image::named("photo_album_sub-folder_02.png"));
    cell->contentView()->addSubview(icon);
    cell->textLabel()->setText(m_thumbnailsName[row]);
    cell->textLabel()->setFont(ui::Font::named("Helvetica-Bold", 17));
    cell->detailTextLabel()->setText(m_numbers[row] + " Photos");
    cell->detailTextLabel()->setFont(ui::Font::named("Helvetica", 13));
    // Hidden: it only keeps the labels clear of the icon.
    cell->imageView()->setImage(ui::Image::named("photo_folder.png"));
    cell->imageView()->setHidden(true);
    return cell;
}

void PhotoAlbum::tableViewDidSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    // A tap on a row that is no longer listed is ignored.
    if (row >= m_groups.size()) return;
    auto grid = std::make_shared<photoInsideAlbum>();
    // The filter is set on the group that m_groups and the grid share, before the grid receives
    // it. The count in the row was stored as text earlier, so it stays the same until the next
    // enumeration.
    m_groups[row]->setAssetsFilter(media::AssetsFilter::AllPhotos);
    grid->setAssetGroup(m_groups[row]);
    if (auto stack = navigationController()) stack->pushViewController(grid, true);
}

}  // namespace photos
