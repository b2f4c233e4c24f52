/*
 * Lists the linked clouds on the iPhone and lets the user open, link or unlink one. The rows
 * themselves are not stored: their number is taken from the link state into m_numberOfRows, and
 * each row's cloud is found again from that state when its cell is made. A tap stores the cloud as
 * the current storage and asks the root container for a new browser. The two sheets report to one
 * handler, which has the rows recounted after a delay, whereas a finished Dropbox login recounts
 * at once.
 */
#include "app/iPhoneCloudScreen.h"

#include "widgets/UICustomActionSheet.h"
#include "app/ViewController.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/ControllerClasses.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace ui = platform::ui;
using platform::foundation::Seconds;
using platform::foundation::UserDefaults;

namespace {

// In seconds, counted from the handling of the sheet's button.
constexpr double kReloadAfterSheet = 1.0;

// Set when a screen's view loads and cleared at its first appearance, which then shows the rows
// counted just before without loading the table a second time.
bool gIsViewDidLoadAppear = false;

struct CloudLook {
    const char* label;
    const char* icon;
    Storage storage;
};

// The clouds in the fixed order of their rows.
constexpr CloudLook kClouds[] = {
    {"Dropbox", "dropbox.png", Storage::Dropbox},
    {"SkyDrive", "skydrive_icon.png", Storage::SkyDrive},
    {"GoogleDrive", "gDrive.png", Storage::GoogleDrive},
};

// cloudForRow yields only clouds from the table, so a value taken from it is always found. The
// fallback would answer Dropbox for Storage::Device.
const CloudLook& lookOf(Storage cloud) {
    for (const auto& look : kClouds) {
        if (look.storage == cloud) return look;
    }
    return kClouds[0];
}

struct CellGeometry {
    ui::Rect icon;
    ui::Rect label;
    double fontSize;
};

// Every label reaches to the row's right margin, so that no cloud's name is cut short in whatever
// font the page draws it.
CellGeometry geometryFor(int rows, int row, Storage cloud) {
    // Starts at 60 and is 250 wide, so it ends at 310. The icons reach at most to 9 + 36 = 45,
    // which leaves 15 points between icon and text.
    constexpr ui::Rect kLabel{60, 1, 250, 45};
    if (cloud == Storage::GoogleDrive) {
        if (rows == 1) return {{9, 4, 32, 32}, kLabel, 20};
        // The smaller icon is shifted to stay in line with the rows above it: its centre is 13 +
        // 14 = 27, the same as 9 + 18 = 27 for a 36-point icon.
        return {{13, 8, 28, 28}, kLabel, 20};
    }
    if (cloud == Storage::Dropbox && rows == 2) return {{9, 5, 36, 36}, kLabel, 18};
    if (cloud == Storage::SkyDrive && rows == 3 && row == 1) return {{9, 4, 36, 36}, kLabel, 20};
    return {{9, 5, 36, 36}, kLabel, 20};
}

// Asks for the link state anew on each call, so two calls can differ if an account is linked or
// unlinked in between.
bool isLinked(Storage cloud) {
    switch (cloud) {
        case Storage::Dropbox: return CloudAccess::isDropboxLinked();
        case Storage::SkyDrive: return CloudAccess::isSkyDriveLinked();
        case Storage::GoogleDrive: return CloudAccess::isGoogleDriveLinked();
        case Storage::Device: return false;
    }
    return false;
}

int linkedCount() {
    int linked = 0;
    // Each linked cloud adds 1 and each other one 0, as the bool converts to int.
    for (const auto& look : kClouds) linked += isLinked(look.storage);
    return linked;
}

void paintSheet(UICustomActionSheet& sheet, ui::Color color, ui::Color cancelColor) {
    for (int i = 0; i < sheet.numberOfButtons(); ++i) {
        // The last button is taken to be Cancel, so a sheet painted here must list it last.
        const bool cancel = i == sheet.numberOfButtons() - 1;
        sheet.setColorForButtonAtIndex(cancel ? cancelColor : color, i);
        sheet.setPressedColorForButtonAtIndex(cancel ? ui::Color::gray() : ui::Color::blueColor(), i);
        sheet.setPressedTextColorForButtonAtIndex(ui::Color::whiteColor(), i);
        sheet.setFontForButtonAtIndex(ui::Font::named("Helvetica Bold", 20), i);
        sheet.setTextColorForButtonAtIndex(ui::Color::whiteColor(), i);
    }
}

}  // namespace

void iPhoneCloudScreen::registerClass() {
    // Lets other code create this screen by class name through ControllerClasses::make, as the
    // Clouds tab does. An empty nib name falls back to kInterfaceName.
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        return std::make_shared<iPhoneCloudScreen>(nibName.empty() ? kInterfaceName : nibName);
    });
}

iPhoneCloudScreen::iPhoneCloudScreen(std::string nibName) : ui::ViewController(std::move(nibName)) {
    declareOutlet("iPhoneCloudTableView", m_iPhoneCloudTableView);
    declareOutlet("activityIndicator", m_activityIndicator);
}

void iPhoneCloudScreen::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    gIsViewDidLoadAppear = true;
    objApp = &AppDelegate::shared();
    // The buttons belong to this screen's own navigation item, so their handlers hold the screen
    // weakly; a shared pointer would let it keep itself alive.
    std::weak_ptr<iPhoneCloudScreen> weak = sharedAs<iPhoneCloudScreen>();
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onMainThread();
    }));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Edit, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->unLinkCloudActionSheet();
    }));
    objApp->setDropboxDelegate(sharedAs<iPhoneCloudScreen>());
}

void iPhoneCloudScreen::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The count has to come before the reload, since the table asks for m_numberOfRows while it
    // loads.
    calculateNumberOfRows();
    // A table here loads only when asked: the first appearance asks once, with the rows just counted,
    // where the platform would have loaded it by itself.
    if (gIsViewDidLoadAppear && m_iPhoneCloudTableView) m_iPhoneCloudTableView->reloadData();
}

// Sets the size of the view and the table as well as the count. On the iPhone viewDidAppear then
// replaces these heights.
void iPhoneCloudScreen::calculateNumberOfRows() {
    m_numberOfRows = linkedCount();
    const ui::Rect frame = ui::Device::current().mainScreenBounds().height > 480 ? ui::Rect{0, 0, 320, 455}
                                                                                   : ui::Rect{0, 0, 320, 412};
    view()->setFrame(frame);
    if (m_iPhoneCloudTableView) m_iPhoneCloudTableView->setFrame(frame);
}

void iPhoneCloudScreen::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (ui::Device::current().isPad()) return;
    const double screenHeight = ui::Device::current().mainScreenBounds().height;
    auto resize = [](ui::View& v, double height) {
        ui::Rect frame = v.frame();
        frame.height = height;
        v.setFrame(frame);
    };
    // On a 568-point screen the table becomes 505 high and the view and its stack 500. On a
    // 480-point screen they become 417 and 412, the latter being the height calculateNumberOfRows
    // had already set.
    if (m_iPhoneCloudTableView) resize(*m_iPhoneCloudTableView, screenHeight - 63);
    resize(*view(), screenHeight - 68);
    if (auto stack = navigationController()) resize(*stack->view(), screenHeight - 68);
    // The flag is tested before the next line clears it. In the other order the first appearance
    // would load the table a second time.
    if (!gIsViewDidLoadAppear && m_iPhoneCloudTableView) m_iPhoneCloudTableView->reloadData();
    gIsViewDidLoadAppear = false;
}

bool iPhoneCloudScreen::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait;
}

int iPhoneCloudScreen::tableViewNumberOfRowsInSection(ui::TableView&, int) { return m_numberOfRows; }

// Counts linked clouds only, in table order. With Dropbox and GoogleDrive linked, row 0 is
// Dropbox, row 1 skips SkyDrive and is GoogleDrive, and row 2 gives no value.
std::optional<Storage> iPhoneCloudScreen::cloudForRow(int row) const {
    int seen = 0;
    for (const auto& look : kClouds) {
        if (!isLinked(look.storage)) continue;
        if (seen++ == row) return look.storage;
    }
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> iPhoneCloudScreen::tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    const auto cloud = cloudForRow(path.row);
    // The link state can change after the rows were counted; a row left without a cloud becomes a
    // blank cell.
    if (!cloud) return cell;
    const CloudLook& look = lookOf(*cloud);
    const CellGeometry geometry = geometryFor(m_numberOfRows, path.row, *cloud);
    auto icon = std::make_shared<ui::ImageView>(geometry.icon);
    icon->setImage(ui::Image::named(look.icon));
    auto label = std::make_shared<ui::Label>(geometry.label);
    label->setText(look.label);
    label->setFont(ui::Font::boldSystemFont(geometry.fontSize));
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::black());
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(label);
    if (m_numberOfRows == 3 && *cloud == Storage::Dropbox) cell->setSelected(true, true);
    return cell;
}

void iPhoneCloudScreen::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath path) {
    ui::Image icon;
    if (auto cell = tableView.cellForRowAtIndexPath(path)) {
        for (const auto& view : cell->contentView()->subviews()) {
            if (auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view)) icon = imageView->image();
        }
    }
    // The row's icon says which cloud it shows.
    for (const auto& cloud : kClouds) {
        // This relies on each cloud having its own icon. If two shared one, a tap on either would
        // open whichever comes first in the table.
        if (icon != ui::Image::named(cloud.icon)) continue;
        // The storage is set before the container is called below, because pushViewForiPhoneDevice
        // leaves the storage as it finds it.
        objApp->setScreenStorage(cloud.storage);
        if (cloud.storage == Storage::Dropbox) {
            UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kAlertAppear);
        }
        break;
    }
    const auto& left = objApp->leftController();
    if (!left || left->viewControllers().empty()) return;
    // The leading :: is needed: inside this class a plain ViewController names the base class
    // platform::ui::ViewController, not the root container.
    if (auto container = std::dynamic_pointer_cast<::ViewController>(left->viewControllers().front())) {
        // The container replaces the stack that shows this screen and may hold the last reference
        // to it, so members should not be used after this call.
        container->pushViewForiPhoneDevice();
    }
}

void iPhoneCloudScreen::onMainThread() {
    auto self = sharedAs<iPhoneCloudScreen>();
    // The sheet opens from the main loop rather than inside the button's handler. The captured
    // shared pointer keeps the screen alive until then.
    platform::foundation::RunLoop::main().post([self] { self->linkCloudActionSheet(); }, "add cloud sheet");
}

void iPhoneCloudScreen::linkCloudActionSheet() {
    auto sheet = std::make_shared<UICustomActionSheet>(
        "Add Cloud", sharedAs<iPhoneCloudScreen>(), std::nullopt, std::nullopt,
        std::vector<std::string>{"Add DropBox", "Add MS SkyDrive", "Add GoogleDrive", "Cancel"});
    // The tag tells the handler which sheet was used. The choice itself is passed to addCloud as
    // the button's title, not its index, so a changed title changes what addCloud receives.
    sheet->setTag(kAddSheetTag);
    paintSheet(*sheet, ui::Color::lightGray(), ui::Color::clear());
    sheet->showInView(view());
}

void iPhoneCloudScreen::unLinkCloudActionSheet() {
    auto sheet = std::make_shared<UICustomActionSheet>(
        "Unlik account", sharedAs<iPhoneCloudScreen>(), std::nullopt, std::nullopt,
        std::vector<std::string>{"Unlink Dropbox", "Unlink SkyDrive", "Unlink GoogleDrive", "Cancel"});
    sheet->setTag(kUnlinkSheetTag);
    paintSheet(*sheet, ui::Color::redColor(), ui::Color::gray());
    sheet->showInView(view());
}

// Each button, Cancel included, ends in the delayed reload. The title is read once and handed on
// according to the sheet's tag.
void iPhoneCloudScreen::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
    if (sheet.tag() == kAddSheetTag) addCloud(title);
    if (sheet.tag() == kUnlinkSheetTag) unlinkCloud(title);
    reloadAfterSheet();
}

void iPhoneCloudScreen::reloadAfterSheet() {
    auto self = sharedAs<iPhoneCloudScreen>();
    platform::foundation::RunLoop::main().postDelayed(Seconds(kReloadAfterSheet), self, [self] {
        // Counted when the delay is over, not when it starts, so a link made or dropped within
        // that second is seen. The count comes first because the table reads it during the reload.
        self->m_numberOfRows = linkedCount();
        if (self->m_iPhoneCloudTableView) self->m_iPhoneCloudTableView->reloadData();
    }, "clouds screen reload");
}

// Needs no delay, as the login has already finished when this is called. The table and the
// activity indicator are each optional here.
void iPhoneCloudScreen::dropboxLoginSuccessfully() {
    m_numberOfRows = linkedCount();
    if (m_iPhoneCloudTableView) m_iPhoneCloudTableView->reloadData();
    if (m_activityIndicator) m_activityIndicator->stopAnimating();
}

void iPhoneCloudScreen::showMessage(const std::string& message) {
    auto alert = std::make_shared<ui::AlertView>("Message", message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
}
