#include "state/AppDelegate.h"

#include "platform/foundation/Json.h"
#include "state/CloudAccess.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/ScratchFolder.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WholeFile.h"
#include "platform/net/CloudSettings.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Window.h"

using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
namespace ui = platform::ui;
namespace dropbox = platform::clouds::dropbox;

void AppDelegate::registerClass() {
    ui::Application::registerDelegateClass(kClassName, [] { return std::make_shared<AppDelegate>(); });
}

AppDelegate& AppDelegate::shared() {
    auto& app = ui::Application::shared();
    if (auto existing = std::dynamic_pointer_cast<AppDelegate>(app.delegate())) return *existing;
    auto made = std::make_shared<AppDelegate>();
    app.setDelegate(made);
    return *made;
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(ui::Application&, const std::map<std::string, std::string>&) {
    UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kshowBackButton);
    // Scratch left by an earlier run belongs to no operation of this one.
    ScratchFolder::sweepUnowned();
    // A copy or move step carried over from an ended run must never steer a later download into an
    // upload or a deletion.
    if (!UserDefaults::standardUserDefaults().stringForKey(user_default_keys::kLocalOperation).empty())
        (void)UserDefaults::standardUserDefaults().removeObjectForKey(user_default_keys::kLocalOperation);
    createDropboxSession();
    // Without its window the application has nothing to show; the launch fails rather than run blind.
    if (!createWindowFromMainInterface()) return false;
    // Counted once the window is up, so that a prompt that is due has somewhere to show.
    platform::rating::RatingPrompt::appLaunched();
    return true;
}

bool AppDelegate::createWindowFromMainInterface() {
    const auto file = ui::Bundle::interfacesFolder() / (std::string(kMainInterfaceName) + ".json");
    const auto text = platform::foundation::readWholeFileText(file);
    const auto document = text ? platform::foundation::parseJson(text.value()) : nlohmann::json();
    if (!text || document.is_discarded() || !document.is_object()) {
        log("Main interface file " + file.string() + " is missing or not valid JSON");
        return false;
    }
    const auto navigation = document.value("navigationController", nlohmann::json::object());
    const auto rootNode = navigation.value("root", nlohmann::json::object());
    const std::string className = rootNode.value("class", std::string());
    auto root = ControllerClasses::make(className, rootNode.value("nibName", className));
    if (!root) {
        log("Main interface file names the unknown screen class \"" + className + "\"");
        return false;
    }
    // The interface file's window is shown before the launch code runs, so the container finds it as
    // the key window when its view loads.
    m_window = std::make_shared<ui::Window>();
    if (document.value("window", nlohmann::json::object()).value("visibleAtLaunch", true)) m_window->makeKeyAndVisible();
    m_leftController = ui::NavigationController::create(root);
    m_window->setRootViewController(m_leftController);
    return true;
}

void AppDelegate::createDropboxSession() {
    const auto& settings = platform::net::CloudSettings::current();
    dropbox::DBSessionConfig config;
    config.endpoints = dropbox::DropboxEndpoints::fromSettings(settings);
    config.transport = CloudAccess::transport();
    config.redirectUri = CloudAccess::redirectUri("dropbox");
    auto session = dropbox::DBSession::create(settings.dropboxAppKey, "dropbox", config);
    // The link completes after the return address has been taken and the code exchanged, so the
    // outcome arrives here rather than inside applicationHandleOpenURL.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    session->setLinkHandler([weak](const platform::foundation::Status& status) {
        auto self = weak.lock();
        if (!self) return;
        if (!status) {
            log("Dropbox link failed: " + status.error().message);
            return;
        }
        self->dropboxLinkEnded();
    });
    dropbox::DBSession::setSharedSession(session);
}

void AppDelegate::dropboxLinkEnded() {
    auto session = dropbox::DBSession::sharedSession();
    if (!session || !session->isLinked()) return;
    log("App linked successfully!");
    NotificationCenter::defaultCenter().post(notification_names::kUnLinkAccount);
    auto& defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(user_default_keys::kfromDropBoxList)) defaults.setBool(false, user_default_keys::kfromDropBoxList);
    if (m_dropboxDelegate) m_dropboxDelegate->dropboxLoginSuccessfully();
}

bool AppDelegate::applicationHandleOpenURL(ui::Application&, const std::string& url) {
    auto session = dropbox::DBSession::sharedSession();
    return session && session->handleOpenURL(url);
}

void AppDelegate::applicationDidEnterBackground(ui::Application& application) {
    // Each task's handler ends that same task, by the identifier its beginning returned.
    auto identifier = std::make_shared<ui::BackgroundTaskIdentifier>(ui::kBackgroundTaskInvalid);
    *identifier = application.beginBackgroundTask([identifier] {
        ui::Application::shared().endBackgroundTask(*identifier);
        *identifier = ui::kBackgroundTaskInvalid;
    });
}

void AppDelegate::deleteExtraDirctory() { ScratchFolder::sweepUnowned(); }

void AppDelegate::addSkipBackupAttributeToPath(const std::filesystem::path& path) {
    const char marker = 1;
    if (auto status = platform::foundation::ExtendedAttributes::set(path, "SubFolderFile", std::string_view(&marker, 1)); !status) {
        log("Cannot mark " + path.string() + ": " + status.error().message);
    }
}
