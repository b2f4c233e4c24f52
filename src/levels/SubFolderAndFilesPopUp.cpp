/*
 * Asks for a folder name and checks it before anything is created. A row tap or createFolder shows
 * the prompt, the alert callback hands the typed text to answerPrompt, and the storage then
 * decides: for the device the folder is made here, for Dropbox the name is stored and a
 * notification passes the work on. The shared AppDelegate supplies storage, folder path and
 * listing when the answer comes, not when the prompt opens. A refused name ends in a message, and
 * a name already taken also leads back to the prompt.
 */
#include "levels/SubFolderAndFilesPopUp.h"

#include <filesystem>
#include <system_error>

#include "actions/FailureCause.h"
#include "platform/foundation/PosixError.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/TakenFolderName.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Color.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "services/TypedNames.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::NotificationCenter;

namespace {

constexpr const char* kPromptTitle = "Enter New Folder Name";

// Documents and then each name of the folder shown (written "A/B" or "/A/B"), every one of them a
// single safe name.
platform::foundation::Result<fs::path> shownLocalFolder(const std::string& appendPath) {
    fs::path folder = platform::foundation::AppHome::current().documents();
    std::string rest = appendPath;
    // Takes one name off the front each round and skips empty ones: "/A//B" gives "", "A", "", "B"
    // and ends at Documents/A/B. The first name containedChild refuses ends the walk with its
    // error. An empty path gives Documents itself.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (name.empty()) continue;
        auto child = platform::foundation::containedChild(folder, name);
        if (!child) return child.error();
        folder = child.value();
    }
    return folder;
}

// A new folder that could not be made, and why in the person's terms (never the program's paths).
std::string notCreatedText(const platform::foundation::Error& error) {
    // With no known cause the sentence just ends in a full stop; otherwise the cause follows a
    // colon.
    const std::string cause = causeClause(error);
    return "The folder could not be created" + (cause.empty() ? std::string(".") : ": " + cause + ".");
}

}  // namespace

void SubFolderAndFilesPopUp::registerClass() {
    // An empty interface name falls back to the class name, as the default argument of create
    // does.
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        return std::static_pointer_cast<ui::ViewController>(create(nibName.empty() ? kClassName : nibName));
    });
}

std::shared_ptr<SubFolderAndFilesPopUp> SubFolderAndFilesPopUp::create(std::string nibName) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<SubFolderAndFilesPopUp>(new SubFolderAndFilesPopUp(std::move(nibName)));
}

SubFolderAndFilesPopUp::SubFolderAndFilesPopUp(std::string nibName) : ui::ViewController(std::move(nibName)) {
    declareOutlet("tableForCreation", m_tableForCreation);
}

void SubFolderAndFilesPopUp::viewDidLoad() {
    ViewController::viewDidLoad();
    setContentSizeForViewInPopover({320, 50});
    m_objApp = &AppDelegate::shared();
}

std::shared_ptr<ui::TableViewCell> SubFolderAndFilesPopUp::tableViewCellForRowAtIndexPath(ui::TableView& table, ui::IndexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setText("Add new folder");
    return cell;
}

void SubFolderAndFilesPopUp::tableViewDidSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    // The pointer is normally set in viewDidLoad; this covers a call that comes before it.
    if (!m_objApp) m_objApp = &AppDelegate::shared();
    // Without a linked Dropbox account the tap ends here: no prompt appears and the notification
    // that closes the popover is not posted.
    if (m_objApp->screenStorage() == Storage::Dropbox) {
        auto session = platform::clouds::dropbox::DBSession::sharedSession();
        if (!session || !session->isLinked()) {
            showMessage("error", "Please add dropbox account", "ok");
            return;
        }
    }
    showPrompt("Add new folder", {16, 42, 250, 35});
    // The prompt stays up on its own; the popover under it closes.
    NotificationCenter::defaultCenter().post(notification_names::kremoveSubFolderPopOver);
}

void SubFolderAndFilesPopUp::createFolder() { showPrompt(kPromptTitle, {18, 42, 247, 32}); }

void SubFolderAndFilesPopUp::showPrompt(const std::string& message, ui::Rect fieldFrame) {
    // This object is the alert's delegate, so a press arrives in alertViewClickedButtonAtIndex,
    // where "OK" takes the name and "Cancel" matches no branch.
    auto alert = std::make_shared<ui::AlertView>(kPromptTitle, message, sharedAs<SubFolderAndFilesPopUp>(), std::nullopt,
                                                 std::vector<std::string>{"Cancel", "OK"});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    // The field is fetched after the plain text style is set and is used at once, so it must exist
    // by then. Each new prompt replaces the field kept here.
    m_folderNameTextField = alert->textFieldAtIndex(0);
    m_folderNameTextField->setFrame(fieldFrame);
    m_folderNameTextField->setBackgroundColor(ui::Color::whiteColor());
    m_folderNameTextField->layer().cornerRadius = 4;
    m_folderNameTextField->setClipsToBounds(true);
    alert->show();
}

void SubFolderAndFilesPopUp::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    if (!m_objApp) m_objApp = &AppDelegate::shared();
    const std::string title = alertView.buttonTitleAtIndex(buttonIndex);
    // The spelling tells two alerts apart: "Ok" is the button of "Name Already Taken" and asks
    // again, "OK" is the prompt's own and submits the name. Changing the case of either button
    // title changes what the press does.
    if (title == "Ok") {
        createFolder();
    } else if (title == "OK") {
        // The text is read from the alert that was answered, not from the kept field.
        auto field = alertView.textFieldAtIndex(0);
        answerPrompt(field ? field->text() : std::string());
    }
}

bool SubFolderAndFilesPopUp::isNameTaken(const std::string& name) const {
    // With no listing to compare against, no name counts as taken; createLocalFolder still looks
    // at the disk itself.
    const auto& listing = m_objApp->arrayToAvoidDuplicateFolder();
    return listing && isFolderNameTaken(*listing, name);
}

// Tests run in order and the first that fails ends the answer: name taken, name empty, storage,
// then the form of the name. Needs m_objApp set, which the alert callback sees to.
void SubFolderAndFilesPopUp::answerPrompt(const std::string& typedName) {
    if (isNameTaken(typedName)) {
        showMessage("Message", "Name Already Taken", "Ok", true);
        return;
    }
    if (typedName.empty()) {
        showMessage("error", "Please enter name", "ok");
        return;
    }
    const auto storage = m_objApp->screenStorage();
    // Storages other than the device and Dropbox end here without a message.
    if (storage != Storage::Device && storage != Storage::Dropbox) return;
    // Anything but one plain name could make the folder outside the folder shown.
    const bool atDocumentsRoot =
        storage == Storage::Device && m_objApp->appendPathString().find_first_not_of('/') == std::string::npos;
    // A path of "" or "/" counts as the Documents root, "/A" does not, and Dropbox never does.
    if (auto checked = checkTypedName(typedName, atDocumentsRoot); !checked) {
        showMessage("Message", checked.error().message, "OK");
        return;
    }
    if (storage == Storage::Dropbox) {
        // The name must be stored before the notification goes out, since the screen that answers
        // it takes the name from this setting. If storing fails, nothing is posted.
        auto stored = platform::foundation::UserDefaults::standardUserDefaults().setString(typedName, user_default_keys::kfolderNameField);
        if (!stored) {
            showMessage("Message", notCreatedText(stored.error()), "OK");
            return;
        }
        NotificationCenter::defaultCenter().post(notification_names::kcreateDropBoxFolder);
        return;
    }
    createLocalFolder(typedName);
}

void SubFolderAndFilesPopUp::createLocalFolder(const std::string& name) {
    std::error_code error;
    // create_directory below makes a single level only, so Documents has to be there first.
    fs::create_directories(platform::foundation::AppHome::current().documents(), error);
    auto parent = shownLocalFolder(m_objApp->appendPathString());
    // If the parent could not be resolved, its error is carried into target, so one test covers
    // both steps.
    auto target = parent ? platform::foundation::containedChild(parent.value(), name) : parent;
    if (!target) {
        showMessage("Message", notCreatedText(target.error()), "OK");
        return;
    }
    // An item the name test did not see (a file, a folder left out of a search) keeps its name.
    if (fs::exists(fs::symlink_status(target.value(), error))) {
        showMessage("Message", "Name Already Taken", "Ok", true);
        return;
    }
    // The calls above share this variable, and looking up an absent target may leave it set; an
    // old value would be taken for a refusal below.
    error.clear();
    // A nonzero errno from DeviceFaults becomes the error, and the test below then skips the real
    // create_directory.
    if (const int refused = platform::foundation::DeviceFaults::errnoFor(platform::foundation::DeviceCall::MakeFolder, target.value()))
        error.assign(refused, std::generic_category());
    if (error || !fs::create_directory(target.value(), error)) {
        showMessage("Message", notCreatedText(platform::foundation::posixError(error.value(), "create_directory")), "OK");
        return;
    }
    // Reached only once the folder exists, so the listing made in reply can include it.
    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
}

void SubFolderAndFilesPopUp::showMessage(const std::string& title, const std::string& message, const std::string& button,
                                         bool answered) {
    // An empty delegate means the press is not reported back here. Only messages whose button must
    // reopen the prompt pass answered as true, together with the title "Ok"; an "OK" message with
    // a delegate would be handled as a submitted name.
    std::weak_ptr<ui::AlertViewDelegate> delegate;
    if (answered) delegate = sharedAs<SubFolderAndFilesPopUp>();
    std::make_shared<ui::AlertView>(title, message, delegate, button)->show();
}
