/*
 * Sets up a folder list screen and holds small helpers for its other topics. The constructor ties
 * outlet names to members, and viewDidLoad then wires the outlets the nib supplied to the screen's
 * actions. Button callbacks hold the screen weakly, so a tap that outlives it does nothing. The
 * path helpers turn the one stored folder path into a device path, a Dropbox path or a title.
 */
#include "levels/FolderListScreen.h"

#include "state/AppDelegate.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"

using platform::foundation::UserDefaults;
namespace keys = user_default_keys;

// Only the table and the search bar have outlet names that vary by level. The row is kept by
// reference, so it must outlive the screen.
FolderListScreen::FolderListScreen(const levels::LevelRow& level, std::string nibName)
    : ViewController(std::move(nibName)), m_level(level) {
    declareOutlet(std::string(level.tableOutlet), m_table);
    declareOutlet(std::string(level.searchBarOutlet), m_searchBar);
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

// Registrations made by the root at load live as long as the screen; a screen the container replaced
// must never act on them again.
FolderListScreen::~FolderListScreen() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(this); }

void FolderListScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto nav = navigationController()) {
        auto bar = nav->navigationBar();
        auto frame = bar->frame();
        bar->setFrame({frame.x, 0, frame.width, 44});
    }
    m_objAppdel = &AppDelegate::shared();
    // The screen stores this item, so a strong pointer in its callback would form a cycle and the
    // screen would never be freed.
    m_rightEditButton = platform::ui::BarButtonItem::withTitle(
        "Edit", m_level.editButtonBordered ? platform::ui::BarButtonItemStyle::Bordered : platform::ui::BarButtonItemStyle::Plain,
        [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())](platform::ui::BarButtonItem&) {
            if (auto screen = weak.lock()) screen->edit();
        });
    // The iPad toolbar's actions act only in edit mode, on what is ticked.
    using Action = void (*)(FolderListScreen&);
    // The button pointers are copied into this table, so it has to be built after the nib has
    // filled the outlets.
    const std::pair<std::shared_ptr<platform::ui::Button>, Action> actions[] = {
        {m_toolBarMoveButton, [](FolderListScreen& screen) { screen.copyAndMove(true); }},
        {m_toolBarCopyButton, [](FolderListScreen& screen) { screen.copyAndMove(false); }},
        {m_toolBarDeleteButton, [](FolderListScreen& screen) { screen.deleteOperation(); }},
        {m_zipButton, [](FolderListScreen& screen) { screen.alertForZippingFile(); }},
        {m_syncButton, [](FolderListScreen& screen) { screen.syncingOperation(); }},
    };
    for (const auto& [button, action] : actions) {
        if (!button) continue;
        button->addTarget(
            platform::ui::control_event::kTouchUpInside,
            [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>()), action = action](platform::ui::Control&) {
                // Edit mode is read at the tap, not when the target is added, so one registration
                // serves through every switch of the mode.
                if (auto screen = weak.lock(); screen && screen->isEditButtonPressed()) action(*screen);
            },
            this);
    }
    // New Folder is wired apart from the actions above because it works without edit mode.
    if (m_toolBarCreateFolder) {
        m_toolBarCreateFolder->addTarget(
            platform::ui::control_event::kTouchUpInside,
            [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())](platform::ui::Control&) {
                if (auto screen = weak.lock()) screen->newFolderCreateButtonPressed();
            },
            this);
    }
    navigationItem()->setRightBarButtonItem(m_rightEditButton);
    // Runs after the Edit button is placed and before the back title is set, so the hook may
    // replace the right button, and a back button it adds still gets its title.
    onLoadExtras();

    if (auto back = navigationItem()->backBarButtonItem()) back->setTitle("back");
    if (m_searchBar) {
        m_searchBar->setDelegate(std::static_pointer_cast<platform::ui::SearchBarDelegate>(sharedAs<FolderListScreen>()));
        m_searchBar->setPlaceholder("Search current directory");
    }
    if (platform::ui::Device::current().isPad()) {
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
    if (m_activityIndicator && m_table) m_activityIndicator->setCenter(m_table->center());
}

void FolderListScreen::viewDidUnload() {
    m_activityIndicator.reset();
    ViewController::viewDidUnload();
}

// A missing key and a stored empty text give the same result, so callers can't tell them apart.
std::string FolderListScreen::valueOf(const ItemRecord& record, const std::string& key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

// Every name on the way was checked when its row was tapped; checked again here, since the path is
// also an input anyone may set.
platform::foundation::Result<std::filesystem::path> FolderListScreen::localFolder() const {
    std::filesystem::path folder = platform::foundation::AppHome::current().documents();
    std::string rest = m_folderPath;
    // Takes one name per turn: for "a/b" the folder becomes Documents/a, then Documents/a/b. The
    // first name refused ends the walk with its error, and an empty path gives Documents itself.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        auto child = platform::foundation::containedChild(folder, name);
        if (!child) return child.error();
        folder = child.value();
    }
    return folder;
}

std::string FolderListScreen::dropboxFolder() const { return "/" + m_folderPath; }

// The root is a case of its own because plain joining would give "//c"; in folder "a/b" the child
// "c" becomes "/a/b/c".
std::string FolderListScreen::dropboxChild(const std::string& name) const {
    return m_folderPath.empty() ? "/" + name : "/" + m_folderPath + "/" + name;
}

std::string FolderListScreen::titleFor(Storage storage) const {
    switch (storage) {
        case Storage::Device:
        case Storage::Dropbox: {
            // Only the last name is shown: "a/b/c" gives "c", and a path without a slash is used
            // whole.
            const auto slash = m_folderPath.rfind('/');
            return platform::foundation::displayableName(
                slash == std::string::npos ? m_folderPath : m_folderPath.substr(slash + 1));
        }
        case Storage::SkyDrive: return platform::foundation::displayableName(m_skyDriveFolderName);
        // The opener hands the folder's name over with its identifier: the level is titled by it too.
        case Storage::GoogleDrive: return platform::foundation::displayableName(m_googleDriveFolderName);
    }
    return title();
}

// The wait label is cleared even when the spinner is already turning, so words from an earlier
// wait don't stay under it.
void FolderListScreen::startSpinner() {
    hideListingWait();
    if (m_activityIndicator && !m_activityIndicator->isAnimating()) m_activityIndicator->startAnimating();
}

void FolderListScreen::stopSpinner() {
    hideListingWait();
    if (m_activityIndicator && m_activityIndicator->isAnimating()) m_activityIndicator->stopAnimating();
}

void FolderListScreen::showAlert(const std::string& title, const std::string& message, const std::string& button) {
    std::make_shared<platform::ui::AlertView>(title, message, std::weak_ptr<platform::ui::AlertViewDelegate>(), button)->show();
}

// The flag must be reset together with the set; neither the rows nor the toolbar buttons are
// refreshed here.
void FolderListScreen::emptySelection() {
    m_selection.clear();
    m_isAnyItemChoosen = false;
}

// The two groups are always opposite: with true, Copy, Delete and Move are hidden and the two
// create buttons show. Outlets the nib left out are skipped.
void FolderListScreen::setToolbarButtonsHidden(bool editButtonsHidden) {
    for (const auto* button : {&m_toolBarCopyButton, &m_toolBarDeleteButton, &m_toolBarMoveButton}) {
        if (*button) (*button)->setHidden(editButtonsHidden);
    }
    for (const auto* button : {&m_toolBarCreateFolder, &m_toolBarCreateDocs}) {
        if (*button) (*button)->setHidden(!editButtonsHidden);
    }
}

// Reading also removes the name, so one answer to the prompt can't create a second folder on a
// later call.
std::string FolderListScreen::takeFolderNameField() {
    auto& defaults = UserDefaults::standardUserDefaults();
    std::string name = defaults.stringForKey(keys::kfolderNameField);
    if (!name.empty()) defaults.removeObjectForKey(keys::kfolderNameField);
    return name;
}
