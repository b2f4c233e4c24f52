/*
 * Declares the root screen that answers for several services at once. It starts the camera, the
 * preview and the cloud sign-ins itself, and takes their results back through delegate calls or,
 * for Google, a callback. What must last between a start and its answer is kept in members: the
 * picker, the popover, the previewed path and the Google sign-in screen. On the iPhone a tap on
 * the Local or Clouds tab replaces the whole navigation stack, while two flags record whether
 * editing is on and whether the clouds list is showing.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/StatusBanner.h"
#include "state/AppProtocols.h"
#include "platform/clouds/live/LiveAuthDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImagePickerController.h"
#include "platform/media/PreviewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

class AppDelegate;
class AddDropBox;
class SyncChangeCheck;

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class PopoverController;
class ProgressView;
class Toolbar;
class View;
}  // namespace platform::ui

// The root container: the iPad's two panes (storage menu beside the root browser) or the iPhone's
// browser stack above a tab bar and an edit toolbar. It also offers every screen the preview, camera
// and cloud sign-in services, and on the iPhone owns the status banner and the changed-file check.
class ViewController : public platform::ui::ViewController,
                       public PushPage,
                       public editButtonOperationOniPhone,
                       public platform::ui::TabBarDelegate,
                       public platform::ui::NavigationControllerDelegate,
                       public platform::media::PreviewControllerDataSource,
                       public platform::media::ImagePickerControllerDelegate,
                       public platform::clouds::live::LiveAuthDelegate {
public:
    static constexpr const char* kClassName = "ViewController";

    explicit ViewController(std::string nibName = kClassName);
    ~ViewController() override;
    std::string className() const override { return kClassName; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override;

    // Tabs and the iPhone stack.
    void tabBarDidSelectItem(platform::ui::TabBar& tabBar, platform::ui::TabBarItem& item) override;
    // Rebuilds the stack around a new file browser but leaves the chosen storage alone, so the
    // caller sets the storage first, as a tap on a cloud's row does.
    void pushViewForiPhoneDevice();
    // A toggle: one call enters edit mode and the next leaves it. Which buttons are offered
    // depends on the storage current at the moment of the call.
    void editButtonPressed() override;
    // Ends edit mode by running the same toggle once more if it is on, and otherwise changes
    // nothing, so repeated calls do no harm.
    void changeBooleanValues() override;
    void iPhoneEditOperationButtonPressed(platform::ui::UiObject& sender);

    // iPad panes.
    void orientationChanged();
    void showMenu();

    // Preview and camera.
    void pushForQuickLook() override;
    void openCamera() override;
    int numberOfPreviewItemsInPreviewController(platform::media::PreviewController& controller) override;
    // The path is worked out once per preview and then repeated from m_filePathString, so a later
    // change of file or storage does not alter a preview already open.
    std::filesystem::path previewControllerPreviewItemAtIndex(platform::media::PreviewController& controller,
                                                              int index) override;
    void imagePickerControllerDidFinishPickingImage(platform::media::ImagePickerController& picker,
                                                    const platform::ui::Image& image,
                                                    const platform::media::ImagePickerEditingInfo& editingInfo) override;
    void imagePickerControllerDidCancel(platform::media::ImagePickerController& picker) override;

    // Cloud sign-in.
    void skyDriveLogin() override;
    void configureLiveClientWithScopes(const std::string& scopes);
    void loginWithScopes(const std::string& scopes);
    // Can be called for more than one stage of a sign-in; userState tells which stage has
    // finished.
    void authCompleted(platform::clouds::live::LiveConnectSessionStatus status,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string& userState) override;
    void authFailed(const platform::foundation::Error& error, const std::string& userState) override;
    void googleDriveLogin() override;
    void GDRivebackButton(platform::ui::UiObject& sender);
    void logoutGoogleDrive() override;

    // The status banner's button.
    void cancelOperationButtonPressed(platform::ui::UiObject& sender);

    // For tests and the menus: what is shown now.
    const std::shared_ptr<platform::ui::NavigationController>& rightController() const { return m_rightController; }
    // These accessors return references to the members themselves, so what they show changes when
    // a member is replaced. Copy the shared pointer to hold on to one particular object.
    const std::shared_ptr<platform::ui::NavigationController>& leftPaneController() const { return m_leftController; }
    const std::shared_ptr<platform::ui::TabBar>& iPhoneTabBar() const { return m_iPhoneTabBar; }
    const std::shared_ptr<platform::ui::Toolbar>& iPhoneEditOperationToolBar() const { return m_iPhoneEditOperationToolBar; }
    const std::shared_ptr<platform::ui::View>& iphoneProgressView() const { return m_iphoneProgressView; }
    const std::unique_ptr<StatusBanner>& banner() const { return m_banner; }
    const std::shared_ptr<SyncChangeCheck>& syncCheck() const { return m_syncCheck; }
    bool isiPhoneEditButtonPressed() const { return m_isiPhoneEditButtonPressed; }
    bool isCloudOptionScreenOpen() const { return m_isCloudOptionScreenOpen; }
    const std::shared_ptr<platform::ui::PopoverController>& popoverController() const { return m_popoverController; }
    const std::shared_ptr<platform::media::ImagePickerController>& imagePickerController() const {
        return m_imagePickerController;
    }

private:
    void declareInterface();
    void layOutForPhone();
    void placePhoneBars();
    void addBelowPhoneBars(const std::shared_ptr<platform::ui::View>& stackView);
    void layOutForPad();
    void placeBanner();
    // A null root is allowed and leaves an empty stack on the screen.
    void replaceRightStack(const std::shared_ptr<platform::ui::ViewController>& root);
    std::shared_ptr<platform::ui::NavigationController> makeStack(const std::shared_ptr<platform::ui::ViewController>& root);
    void showTabBar(bool shown);
    void hideBannerForService();
    void closePicker();
    void showMessage(const std::string& message);
    void showSyncCount(int count);

    // The tab and edit code uses this without a null check, so it must be set before a tab is
    // chosen or edit mode is toggled.
    AppDelegate* objAppdel = nullptr;

    // Shares one frame with the edit toolbar, so only one of the two should be visible at a time;
    // editButtonPressed swaps them.
    std::shared_ptr<platform::ui::TabBar> m_iPhoneTabBar;
    std::shared_ptr<platform::ui::Toolbar> m_iPhoneEditOperationToolBar;
    std::shared_ptr<platform::ui::Button> m_iphoneMoveButton;
    std::shared_ptr<platform::ui::Button> m_iphoneCopyButton;
    std::shared_ptr<platform::ui::Button> m_iphoneDeleteButton;
    std::shared_ptr<platform::ui::Button> m_iphoneZipButton;
    std::shared_ptr<platform::ui::Button> m_iphoneSyncButton;
    std::shared_ptr<platform::ui::Label> m_lblLine;

    std::shared_ptr<platform::ui::View> m_iphoneProgressView;
    std::shared_ptr<platform::ui::ImageView> m_iphoneProgressImageView;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_iphoneActivityIndicator;
    std::shared_ptr<platform::ui::ProgressView> m_iphoneCopyProgressView;
    std::shared_ptr<platform::ui::Label> m_messageLabelOperation;
    std::shared_ptr<platform::ui::Label> m_fileSizeLabel;
    std::shared_ptr<platform::ui::Label> m_doneLabel;
    std::shared_ptr<platform::ui::Button> m_cancelButton;
    std::unique_ptr<StatusBanner> m_banner;
    bool m_isViewAdded = false;

    std::shared_ptr<platform::ui::NavigationController> m_leftController;
    std::shared_ptr<platform::ui::NavigationController> m_rightController;
    // May be null. The Sync tab, and the New Folder tab away from the clouds list, then do
    // nothing.
    std::shared_ptr<AddDropBox> m_objectDropBox;
    std::shared_ptr<SyncChangeCheck> m_syncCheck;
    // True while the edit toolbar stands in place of the tab bar.
    bool m_isiPhoneEditButtonPressed = false;
    // Set by the Clouds tab, cleared by the Local tab and by pushViewForiPhoneDevice. While it is
    // true, New Folder answers with a message instead of creating anything.
    bool m_isCloudOptionScreenOpen = false;
    int m_flagOrientation = 0;
    // Set when hideBannerForService hides a banner that was showing, so there it marks a banner
    // put away.
    bool m_isProgressBarVisible = false;
    bool m_observingOrientation = false;

    // Empty means the previewed path has not been worked out yet; pushForQuickLook clears it
    // before each preview.
    std::filesystem::path m_filePathString;
    // Holds the picker while it is on screen and afterwards too, until the next openCamera
    // replaces it.
    std::shared_ptr<platform::media::ImagePickerController> m_imagePickerController;
    // On the iPad, holds the camera's popover; closePicker dismisses and clears it.
    std::shared_ptr<platform::ui::PopoverController> m_popoverController;
    // Kept as the base type and cast back when the back button needs cancel(). googleDriveLogin
    // sets it, and both the callback and the back button clear it.
    std::shared_ptr<platform::ui::ViewController> m_googleSignInController;
};
