#include "browser/RightViewController.h"

#include <fstream>

#include "app/state/AppDelegate.h"
#include "app/state/ControllerClasses.h"
#include "app/state/NotificationNames.h"
#include "app/state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Device.h"

using platform::foundation::AppHome;
using platform::foundation::FileManager;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
namespace names = notification_names;
namespace keys = user_default_keys;

std::shared_ptr<RightViewController> RightViewController::create(std::string nibName) {
    return std::shared_ptr<RightViewController>(new RightViewController(std::move(nibName)));
}

void RightViewController::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        return std::static_pointer_cast<platform::ui::ViewController>(create(nibName.empty() ? kNibName : nibName));
    });
}

RightViewController::RightViewController(std::string nibName) : ViewController(std::move(nibName)) {
    declareOutlet("tblRightView", m_tblRightView);
    declareOutlet("folderFileSeatchBar", m_folderFileSeatchBar);
    declareOutlet("iPadToolBar", m_iPadToolBar);
    declareOutlet("toolBarCreateFolder", m_toolBarCreateFolder);
    declareOutlet("toolBarCreateDocs", m_toolBarCreateDocs);
    declareOutlet("toolBarCopyButton", m_toolBarCopyButton);
    declareOutlet("toolBarMoveButton", m_toolBarMoveButton);
    declareOutlet("toolBarDeleteButton", m_toolBarDeleteButton);
    declareOutlet("syncButton", m_syncButton);
    declareOutlet("zipButton", m_zipButton);
    declareOutlet("activityIndicator", m_activityIndicator);
}

// The registrations made at load live as long as the screen; a root screen the iPhone container
// replaced must never act on them again.
RightViewController::~RightViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void RightViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto nav = navigationController()) {
        auto bar = nav->navigationBar();
        auto frame = bar->frame();
        bar->setFrame({frame.x, 0, frame.width, 44});
    }
    placeDocumentsFiles();
    m_objAppdel = &AppDelegate::shared();

    m_rightEditButton = platform::ui::BarButtonItem::withTitle("Edit", platform::ui::BarButtonItemStyle::Plain);
    navigationItem()->setRightBarButtonItem(m_rightEditButton);
    const bool isPad = platform::ui::Device::current().isPad();
    if (!isPad) {
        auto support = std::make_shared<platform::ui::Button>(platform::ui::Rect{0, 0, 30, 30});
        support->setImage(platform::ui::Image::named("support~iphone.png"));
        m_leftSupportButton = platform::ui::BarButtonItem::withCustomView(support);
        navigationItem()->setLeftBarButtonItem(m_leftSupportButton);
    }

    auto self = sharedAs<RightViewController>();
    auto& center = NotificationCenter::defaultCenter();
    center.addWeakObserver<RightViewController>(self, names::kdismissPopOverViewHome,
                                                [](RightViewController& screen, const auto&) { screen.dismissPopOverViewHome1(); });
    center.addWeakObserver<RightViewController>(self, names::kdismissSupportPopoverViewHome,
                                                [](RightViewController& screen, const auto&) { screen.dismissPopOverViewHome2(); });
    center.addWeakObserver<RightViewController>(self, names::kloadFilesAndFolders,
                                                [](RightViewController& screen, const auto&) { screen.viewWillAppear(true); });

    if (m_objAppdel->stringToSetScreen().empty()) m_objAppdel->setStringToSetScreen("fromLocalDevice");
    if (auto back = navigationItem()->backBarButtonItem()) back->setTitle("back");
    if (m_folderFileSeatchBar) {
        m_folderFileSeatchBar->setDelegate(std::static_pointer_cast<platform::ui::SearchBarDelegate>(self));
        m_folderFileSeatchBar->setPlaceholder("Search current directory");
    }
    if (isPad) {
        if (m_iPadToolBar) {
            m_iPadToolBar->setHidden(false);
            m_iPadToolBar->setUserInteractionEnabled(true);
        }
    } else {
        if (m_iPadToolBar) {
            m_iPadToolBar->removeFromSuperview();
            m_iPadToolBar->setHidden(true);
            m_iPadToolBar->setUserInteractionEnabled(false);
        }
        view()->setTag(1);
    }
    center.removeObserver(this, names::kreloadTableForSubFolders);
    center.removeObserver(this, names::kRotateDevice);
}

void RightViewController::viewDidUnload() {
    m_activityIndicator.reset();
    ViewController::viewDidUnload();
}

void RightViewController::placeDocumentsFiles() {
    const auto documents = AppHome::current().documents();
    if (!FileManager::directoryExists(documents)) {
        if (auto made = FileManager::createDirectory(documents, true); !made) {
            platform::foundation::log("Documents could not be created: " + made.error().message);
        }
    }
    // The placeholder is rewritten in place at every load; the sync and upload workers rely on its
    // exact bytes, whatever an earlier run left there.
    {
        std::ofstream placeholder(documents / kPlaceholderFileName, std::ios::binary | std::ios::trunc);
        placeholder << kPlaceholderText;
        if (!placeholder) platform::foundation::log("The upload placeholder file could not be written");
    }
    const auto manual = documents / kManualFileName;
    if (FileManager::fileExists(manual)) return;
    const auto source = platform::ui::Bundle::resourcesFolder() / kManualFileName;
    auto bytes = platform::foundation::AtomicFile::read(source);
    if (!bytes) return;
    if (auto written = platform::foundation::AtomicFile::write(manual, bytes.value()); !written) {
        platform::foundation::log("The quick start manual could not be copied: " + written.error().message);
    }
}

void RightViewController::startSpinner() {
    if (m_activityIndicator && !m_activityIndicator->isAnimating()) m_activityIndicator->startAnimating();
}

void RightViewController::stopSpinner() {
    if (m_activityIndicator && m_activityIndicator->isAnimating()) m_activityIndicator->stopAnimating();
}

void RightViewController::showAlert(const std::string& title, const std::string& message, const std::string& button) {
    std::make_shared<platform::ui::AlertView>(title, message, std::weak_ptr<platform::ui::AlertViewDelegate>(), button)->show();
}

void RightViewController::setToolbarButtonsHidden(bool editButtonsHidden) {
    for (const auto* button : {&m_toolBarCopyButton, &m_toolBarDeleteButton, &m_toolBarMoveButton}) {
        if (*button) (*button)->setHidden(editButtonsHidden);
    }
    for (const auto* button : {&m_toolBarCreateFolder, &m_toolBarCreateDocs}) {
        if (*button) (*button)->setHidden(!editButtonsHidden);
    }
}

std::string RightViewController::takeFolderNameField() {
    auto& defaults = UserDefaults::standardUserDefaults();
    std::string name = defaults.stringForKey(keys::kfolderNameField);
    if (!name.empty()) defaults.removeObjectForKey(keys::kfolderNameField);
    return name;
}
