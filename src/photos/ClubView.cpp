/*
 * Builds a photo tile from an interface file and turns touches on it into one delegate call.
 * loadView collects the connected parts in a short-lived owner and then stores them in the tile.
 * Most other methods use the image view and the button without a null check, so a tile has to come
 * from loadView before they are called.
 */
#include "photos/ClubView.h"

#include "photos/ViewFromNib.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;

namespace photos {

namespace {

constexpr double kMarkedOpacity = 0.6;

// The tile's interface file connects its parts by name to this owner, which hands them to the tile.
struct TileParts : ui::InterfaceOwner {
    TileParts() {
        declareOutlet("clubImg", clubImg);
        declareOutlet("btn", btn);
        declareOutlet("nameLbl", nameLbl);
    }
    std::shared_ptr<ui::ImageView> clubImg;
    std::shared_ptr<ui::Button> btn;
    std::shared_ptr<ui::Label> nameLbl;
};

}  // namespace

void ClubView::registerClass() {
    ui::InterfaceLoader::registerClass(kClassName, [] { return std::make_shared<ClubView>(); });
}

platform::foundation::Result<ui::InterfaceFile> ClubView::interfaceFile() { return ui::InterfaceFile::read(nibName()); }

platform::foundation::Result<std::shared_ptr<ClubView>> ClubView::loadView() {
    auto file = interfaceFile();
    if (!file) return file.error();
    return loadView(file.value());
}

platform::foundation::Result<std::shared_ptr<ClubView>> ClubView::loadView(const ui::InterfaceFile& file) {
    TileParts parts;
    auto tile = loadViewFromNib<ClubView>(file, &parts);
    if (!tile) return tile;
    ClubView& view = *tile.value();
    // A picture or button the file leaves unconnected is replaced here, so neither is null
    // afterwards. The caption may stay null, and setLabelName then does nothing.
    view.m_clubImg = parts.clubImg ? parts.clubImg : std::make_shared<ui::ImageView>(view.bounds());
    view.m_btn = parts.btn ? parts.btn : std::make_shared<ui::Button>();
    view.m_nameLbl = parts.nameLbl;
    // Only a part without a superview is added, so parts placed by the file stay where they are.
    if (!view.m_clubImg->superview()) view.addSubview(view.m_clubImg);
    if (!view.m_btn->superview()) view.addSubview(view.m_btn);
    // A touch on the check mark is a touch on the tile, so a marked photo can be unmarked there too.
    std::weak_ptr<ClubView> weak = view.sharedAs<ClubView>();
    view.m_btn->addTarget(ui::control_event::kTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->tapped();
    });
    return tile;
}

void ClubView::setImageView(std::shared_ptr<platform::media::PhotoAsset> asset) {
    m_asset = std::move(asset);
    // Clearing the old picture makes hasThumbnail report false until setThumbnail brings the new
    // one.
    m_clubImg->setImage({});
}

void ClubView::setThumbnail(const ui::Image& thumbnail) { m_clubImg->setImage(thumbnail); }

bool ClubView::hasThumbnail() const { return !m_clubImg->image().isNull(); }

void ClubView::setLabelName(const std::string& text) {
    if (m_nameLbl) m_nameLbl->setText(text);
}

void ClubView::setMarked(bool marked) {
    m_clubImg->setAlpha(marked ? kMarkedOpacity : 1.0);
    m_clubImg->setHighlighted(marked);
    m_btn->setSelected(marked);
    m_btn->setHidden(!marked);
}

// The button's selected flag is the only record of the mark, so setMarked must keep setting it.
bool ClubView::isMarked() const { return m_btn->isSelected(); }

void ClubView::touchesBegan(const std::vector<ui::Touch>&) { tapped(); }

void ClubView::tapped() {
    if (auto delegate = m_delegate.lock()) delegate->thumbClickAction(*this);
}

}  // namespace photos
