#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"

// The root folder screen: the top folder of the storage the state object names, with what only the
// root has (the Photos entry, the files it places in Documents, the support sheet, the title by
// storage and the checks before a cloud listing). The container's navigation stack owns it.
class RightViewController : public FolderListScreen, public platform::media::MailComposeViewControllerDelegate {
public:
    static constexpr const char* kClassName = "RightViewController";
    static constexpr const char* kNibName = "RightViewContoller";
    static constexpr const char* kPlaceholderFileName = "textfileForUploadingOnDropBoxTep.txt";
    static constexpr const char* kPlaceholderText = "One\nTwo\nThree\nFour\ntreg";
    static constexpr const char* kManualFileName = "Quick Start Manual.pdf";

    static std::shared_ptr<RightViewController> create(std::string nibName = kNibName);
    // Lets the state layer build the root screen by class name (the container's interface file names it).
    static void registerClass();

    const std::shared_ptr<platform::ui::TableView>& tblRightView() const { return listTable(); }
    const std::shared_ptr<platform::ui::SearchBar>& folderFileSeatchBar() const { return searchBar(); }
    // The support sheet while it is up; the window owns it, and it keeps this screen alive until answered.
    std::shared_ptr<platform::ui::ActionSheet> supportPopover() const { return m_supportPopover.lock(); }
    void dismissPopOverViewHome2();

    // The support sheet: "Report a problem", "Share some love!" and, from the iPhone's button, "Cancel".
    // `anchor` is the iPad toolbar button it was asked from. It is not shown again until it is cancelled
    // or until the screen comes into view again.
    void support(const std::shared_ptr<platform::ui::View>& anchor = nullptr);
    bool isSupportButtonPressed() const { return m_isSupportButtonPressed; }
    void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int buttonIndex) override;
    void mailComposeControllerDidFinishWithResult(platform::media::MailComposeViewController& controller,
                                                  platform::media::MailComposeResult result,
                                                  const std::optional<platform::foundation::Error>& error) override;

protected:
    explicit RightViewController(std::string nibName);
    void onLoadExtras() override;
    void onAppearExtras() override;
    std::string titleFor(Storage storage) const override;
    ItemRecordList leadingLocalRows() const override;
    bool mayList(Storage storage, ListingCause cause) override;

private:
    void placeDocumentsFiles();

    std::shared_ptr<platform::ui::BarButtonItem> m_leftSupportButton;
    std::weak_ptr<platform::ui::ActionSheet> m_supportPopover;
    bool m_isSupportButtonPressed = false;
};
