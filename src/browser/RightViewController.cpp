#include "browser/RightViewController.h"

#include <cerrno>

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/SupportContact.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Device.h"

using platform::foundation::AppHome;
using platform::foundation::FileManager;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
namespace names = notification_names;
namespace keys = user_default_keys;

namespace {

constexpr const char* kOffline = "The internet connection appears to be offline.";

}  // namespace

std::shared_ptr<RightViewController> RightViewController::create(std::string nibName) {
    return std::shared_ptr<RightViewController>(new RightViewController(std::move(nibName)));
}

void RightViewController::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        return std::static_pointer_cast<platform::ui::ViewController>(create(nibName.empty() ? kNibName : nibName));
    });
}

RightViewController::RightViewController(std::string nibName)
    : FolderListScreen(levels::levelRow(levels::LevelId::Root), std::move(nibName)) {
    // The iPad toolbar's Support button.
    declareAction("support:", [this](platform::ui::UiObject& sender) {
        support(sender.sharedAs<platform::ui::View>());
    });
}

void RightViewController::onLoadExtras() {
    placeDocumentsFiles();
    if (!platform::ui::Device::current().isPad()) {
        auto support = std::make_shared<platform::ui::Button>(platform::ui::Rect{0, 0, 30, 30});
        support->setImage(platform::ui::Image::named("support~iphone.png"));
        support->addTarget(
            platform::ui::control_event::kTouchUpInside,
            [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())](platform::ui::Control&) {
                if (auto screen = weak.lock()) screen->support();
            },
            this);
        m_leftSupportButton = platform::ui::BarButtonItem::withCustomView(support);
        navigationItem()->setLeftBarButtonItem(m_leftSupportButton);
    }
    // Registered for the screen's whole life (the destructor withdraws them): the container and the
    // accounts popover reach the root even while a level is on top.
    auto self = sharedAs<RightViewController>();
    auto& center = NotificationCenter::defaultCenter();
    center.addWeakObserver<RightViewController>(self, names::kdismissPopOverViewHome,
                                                [](RightViewController& screen, const auto&) { screen.dismissPopOverView(); });
    center.addWeakObserver<RightViewController>(self, names::kdismissSupportPopoverViewHome,
                                                [](RightViewController& screen, const auto&) { screen.dismissPopOverViewHome2(); });
    center.addWeakObserver<RightViewController>(self, names::kloadFilesAndFolders,
                                                [](RightViewController& screen, const auto&) { screen.viewWillAppear(true); });
    if (state().stringToSetScreen().empty()) state().setScreenStorage(Storage::Device);
}

void RightViewController::placeDocumentsFiles() {
    const auto documents = AppHome::current().documents();
    if (!FileManager::directoryExists(documents)) {
        if (auto made = FileManager::createDirectory(documents, true); !made) {
            platform::foundation::log("Documents could not be created: " + made.error().message);
        }
    }
    // The placeholder is put back at every load where its name is free, written whole before it takes
    // the name; whatever stands there (an earlier load's, or a file of the person's) stays.
    if (auto written = platform::foundation::AtomicFile::writeNew(documents / kPlaceholderFileName, kPlaceholderText);
        !written && written.error().code != EEXIST) {
        platform::foundation::log("The upload placeholder file could not be written: " + written.error().message);
    }
    const auto manual = documents / kManualFileName;
    if (FileManager::fileExists(manual)) return;
    const auto source = platform::ui::Bundle::resourcesFolder() / kManualFileName;
    auto bytes = platform::foundation::AtomicFile::read(source);
    if (!bytes) return;
    // Only into a free name: a file of the person's that took the name since the look stays.
    if (auto written = platform::foundation::AtomicFile::writeNew(manual, bytes.value());
        !written && written.error().code != EEXIST) {
        platform::foundation::log("The quick start manual could not be copied: " + written.error().message);
    }
}

void RightViewController::onAppearExtras() {
    m_isSupportButtonPressed = false;
    state().setAppendPathString("");
    state().setIsFromSyncedFolder(false);
    state().setNumberOfSyncFolderUpdatedFiles(static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(keys::kbaddgeCount)));
    if (auto nav = shownNavigation(); nav && nav->viewControllers().size() > 1) nav->popToRootViewController(true);
}

std::string RightViewController::titleFor(Storage storage) const {
    switch (storage) {
        case Storage::Dropbox: return "Dropbox";
        case Storage::SkyDrive: return "SkyDrive";
        case Storage::GoogleDrive: return "GoogleDrive";
        case Storage::Device: break;
    }
    return platform::ui::Device::current().isPad() ? "iPad" : "iPhone";
}

// The photo library, as an entry of its own kind: it opens the albums and is never renamed, deleted,
// ticked or handed over, whatever folder of that name Documents holds.
ItemRecordList RightViewController::leadingLocalRows() const {
    return {{{folderKey(0), "Photos"}, {kPhotosEntryKey, true}}};
}

bool RightViewController::mayList(Storage storage, ListingCause cause) {
    switch (storage) {
        case Storage::Device:
        case Storage::GoogleDrive: return true;
        case Storage::Dropbox:
            // Said on a reload only: choosing the storage lists it without a word, and the listing's
            // own failure speaks. The request still goes out: the answer may come once the
            // connection is back.
            if (cause == ListingCause::Reload && !platform::net::Reachability::isReachable()) showAlert("Message", kOffline, "OK");
            return true;
        case Storage::SkyDrive: {
            if (!platform::net::Reachability::isReachable()) {
                showAlert("Message", kOffline, "OK");
                return false;
            }
            if (skyDriveSignedIn()) return true;
            if (UserDefaults::standardUserDefaults().boolForKey(keys::kLogin)) {
                startSpinner();
                if (state().objPush()) state().objPush()->skyDriveLogin();
            } else {
                showAlert("No SkyDrive Account", "please setup a SkyDrive account.", "Ok");
            }
            return false;
        }
    }
    return false;
}

void RightViewController::dismissPopOverViewHome2() {
    if (auto sheet = m_supportPopover.lock()) sheet->dismissWithClickedButtonIndex(-1, true);
}

void RightViewController::support(const std::shared_ptr<platform::ui::View>& anchor) {
    emptySelection();
    if (m_isSupportButtonPressed) return;
    // From a button of the iPad the sheet hangs from it in a popover, which a tap beside it closes;
    // the iPhone's rises from the bottom with its own Cancel.
    const bool fromButton = anchor && platform::ui::Device::current().isPad();
    auto sheet = std::make_shared<platform::ui::ActionSheet>(
        "", sharedAs<RightViewController>(), fromButton ? std::nullopt : std::optional<std::string>("Cancel"),
        std::nullopt, std::vector<std::string>{support_contact::kReportProblem, support_contact::kShareSomeLove});
    std::shared_ptr<platform::ui::View> host = view()->window();
    if (fromButton) sheet->showFromRect(anchor->bounds(), anchor, true);
    else sheet->showInView(host ? host : view());
    m_supportPopover = sheet;
    m_isSupportButtonPressed = true;
}

void RightViewController::actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int buttonIndex) {
    if (&sheet != m_supportPopover.lock().get()) {
        FolderListScreen::actionSheetClickedButtonAtIndex(sheet, buttonIndex);
        return;
    }
    m_supportPopover.reset();
    if (buttonIndex == sheet.cancelButtonIndex()) {
        m_isSupportButtonPressed = false;
    } else if (buttonIndex == 0) {
        support_contact::presentSupportMail(*this, sharedAs<RightViewController>());
    } else if (buttonIndex == 1) {
        support_contact::openReviewPage();
    }
}

// Whatever became of the mail, the composer only closes: the person saw the outcome in it.
void RightViewController::mailComposeControllerDidFinishWithResult(platform::media::MailComposeViewController&,
                                                                   platform::media::MailComposeResult,
                                                                   const std::optional<platform::foundation::Error>&) {
    dismissViewController(true);
}
