#pragma once

#include <memory>
#include <string>

#include "state/AppProtocols.h"
#include "state/Storage.h"
#include "platform/clouds/live/LiveAuthDelegate.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class AppDelegate;

namespace platform::ui {
class ActivityIndicatorView;
}

// The iPhone's "Clouds" tab: one row per linked cloud account, in the order Dropbox, SkyDrive,
// GoogleDrive. A tap opens that cloud in a fresh root browser; the bar's Add and Edit buttons link
// and unlink accounts through custom action sheets. The container builds a new one at every visit.
class iPhoneCloudScreen : public platform::ui::ViewController,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate,
                          public platform::ui::ActionSheetDelegate,
                          public dropboxLogin,
                          public platform::clouds::live::LiveAuthDelegate {
public:
    static constexpr const char* kClassName = "iPhoneCloudScreen";
    static constexpr const char* kInterfaceName = "iPhoneCloudScreen";
    static constexpr int kAddSheetTag = 10;
    static constexpr int kUnlinkSheetTag = 20;

    // Makes the class known by name, so the container can build it.
    static void registerClass();

    explicit iPhoneCloudScreen(std::string nibName = kInterfaceName);
    std::string className() const override { return kClassName; }

    // The container that built this screen. Held weakly: the container owns the stack this screen
    // lives in, and a strong reference back would keep both alive for good.
    std::shared_ptr<platform::ui::ViewController> previousObject() const { return m_previousObject.lock(); }
    void setPreviousObject(const std::shared_ptr<platform::ui::ViewController>& container) { m_previousObject = container; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;

    void calculateNumberOfRows();
    int numberOfRows() const { return m_numberOfRows; }
    void onMainThread();
    void linkCloudActionSheet();
    void unLinkCloudActionSheet();
    void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int buttonIndex) override;
    void dropboxLoginSuccessfully() override;

    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                               platform::ui::IndexPath path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView, platform::ui::IndexPath path) override;

    // This screen's own sign-in and sign-out: quieter than the container's, they post nothing and
    // recount the rows instead.
    void skyDriveLogin();
    void configureLiveClientWithScopes(const std::string& scopes);
    void loginWithScopes(const std::string& scopes);
    void authCompleted(platform::clouds::live::LiveConnectSessionStatus status,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string& userState) override;
    void authFailed(const platform::foundation::Error& error, const std::string& userState) override;
    void googleDriveLogin();
    void logoutGoogleDrive();

    const std::shared_ptr<platform::ui::TableView>& iPhoneCloudTableView() const { return m_iPhoneCloudTableView; }

private:
    std::optional<Storage> cloudForRow(int row) const;
    void addCloud(const std::string& title);
    void unlinkCloud(const std::string& title);
    void reloadAfterSheet();
    void showMessage(const std::string& message);

    AppDelegate* objApp = nullptr;
    std::shared_ptr<platform::ui::TableView> m_iPhoneCloudTableView;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::ViewController> m_signInController;
    std::weak_ptr<platform::ui::ViewController> m_previousObject;
    int m_numberOfRows = 0;
};
