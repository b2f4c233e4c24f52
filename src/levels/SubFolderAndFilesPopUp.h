#pragma once

#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

class AppDelegate;
namespace platform::ui {
class TextField;
}

// The add-folder popover a folder level may present: one row, "Add new folder", whose tap asks for a
// name and makes that folder in the folder shown, on the device or on Dropbox. It reaches the screen
// that shows it only through the state object (the storage, the folder shown and the listing to test
// the name against) and three notifications: "removeSubFolderPopOver" closes the popover once the
// prompt is up, "reloadTableForSubFolders" lists the folder again after a local folder was made, and
// "createDropBoxFolder" asks the screen to make the Dropbox folder named in "folderNameField".
class SubFolderAndFilesPopUp : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public platform::ui::AlertViewDelegate {
public:
    static constexpr const char* kClassName = "SubFolderAndFilesPopUp";

    // Makes the class known by name: an interface file may name it.
    static void registerClass();
    static std::shared_ptr<SubFolderAndFilesPopUp> create(std::string nibName = kClassName);
    std::string className() const override { return kClassName; }

    const std::shared_ptr<platform::ui::TableView>& tableForCreation() const { return m_tableForCreation; }
    const std::shared_ptr<platform::ui::TextField>& folderNameTextField() const { return m_folderNameTextField; }

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int) override { return 1; }
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    // The name prompt again, after "Name Already Taken".
    void createFolder();
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;

private:
    explicit SubFolderAndFilesPopUp(std::string nibName);

    void showPrompt(const std::string& message, platform::ui::Rect fieldFrame);
    void answerPrompt(const std::string& typedName);
    bool isNameTaken(const std::string& name) const;
    void createLocalFolder(const std::string& name);
    void showMessage(const std::string& title, const std::string& message, const std::string& button,
                     bool answered = false);

    AppDelegate* m_objApp = nullptr;
    std::shared_ptr<platform::ui::TextField> m_folderNameTextField;
    std::shared_ptr<platform::ui::TableView> m_tableForCreation;
};
