/*
 * Drives the file actions screen as a person would and records what leaves it: previewed bytes,
 * files handed to "Open in" and banner texts. SetUp() installs the recorders; openFor() puts one
 * file in a storage, fills the shared AppDelegate and shows a fresh screen; the pick helpers then
 * tap through the picker. openFor() must come before composer(), actionButtons() and the pick
 * helpers, which rely on the screen it shows.
 */
#include "AccessoryScreenFixture.h"

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/DocumentInteractionController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace velt::testing {

namespace fs = std::filesystem;

// The bytes are read during the push, so a test still has them if the file is removed later. Only
// a device file is looked up in Documents itself; for other modes the copy in TempFilesFolder is
// read.
void AccessoryScreenFixture::PreviewSpy::pushForQuickLook() {
    const AppDelegate& state = AppDelegate::shared();
    const auto documents = platform::foundation::AppHome::current().documents();
    const auto path = state.stringToSetScreen() == "fromLocalDevice" ? documents / state.myFileName()
                                                                     : documents / "TempFilesFolder" / state.myFileName();
    shownContents.push_back(readFile(path));
}

void AccessoryScreenFixture::SetUp() {
    linkAll();
    AppDelegate::shared().setObjPush(previews);
    platform::media::DocumentInteractionController::setOpenInHandler(
        [this](const fs::path& path, platform::media::DocumentInteractionController::Answer answer) {
            // Reading comes before the answer, since the screen may remove its temporary copy once
            // it is answered.
            opened.push_back({path, readFile(path)});
            answer(platform::media::OpenInOutcome::Sent, "page");
        });
    m_bannerObserver = env.center().observe("SyncingFolderNotification", [this](const platform::foundation::Notification& note) {
        // A number, such as a progress report, empties the last text but isn't added to the list.
        // The "Hide" test is on the prefix, so a hiding text with more after it doesn't count as
        // shown either.
        m_lastBannerText = note.object.isText() ? note.object.text() : std::string();
        if (note.object.isText()) m_bannerTexts.push_back(note.object.text());
        if (note.object.isText() && !note.object.text().starts_with("Hide")) m_bannerShown = true;
    });
}

// The handler is set for the whole class and captures this fixture, so it must not outlive the
// test.
void AccessoryScreenFixture::TearDown() { platform::media::DocumentInteractionController::setOpenInHandler(nullptr); }

void AccessoryScreenFixture::openFor(Storage storage, const std::string& bytes) {
    // Indexed by the value of Storage, so the order must be that of its enumerators; kRows in
    // pickInbox() depends on the same order.
    static const char* const kModes[] = {"fromLocalDevice", "fromDropBox", "fromSkyDrive", "fromGoogleDrive"};
    file = placeSource(storage, bytes);
    auto& state = AppDelegate::shared();
    state.setStringToSetScreen(kModes[static_cast<int>(storage)]);
    state.setAppendPathString("");
    state.setStrFileName(file.name);
    state.setMyFileName(file.name);
    AccessoryScreen::registerClass();
    screen = std::dynamic_pointer_cast<AccessoryScreen>(ControllerClasses::make(AccessoryScreen::kClassName, "AccessoryScreen"));
    ASSERT_TRUE(screen);
    screen->setIsComingFromRightView(true);
    screen->setIsComingFromDropbox(storage == Storage::Dropbox);
    if (storage != Storage::Device) screen->setStringToSetComingState(kModes[static_cast<int>(storage)]);
    if (storage == Storage::SkyDrive) {
        state.setStringForSkyDriveObjectID(file.itemId);
        screen->setSkyDriveFileID(file.itemId);
    }
    if (storage == Storage::GoogleDrive) {
        screen->setGoogleDiveFileID(file.itemId);
        screen->setGoogleDriveFileDownloadURL(file.downloadUrl);
        screen->setWebContentURL("https://drive.example/" + file.itemId);
    }
    // As the row's tap captures it: the file as listed.
    screen->setFileInHand(listedNow(rootOf(storage), file.name));
    nav = platform::ui::NavigationController::create(screen);
    platform::ui::Application::shared().presentationWindow()->setRootViewController(nav);
    env.runUntilIdle();
}

std::shared_ptr<platform::media::MailComposeViewController> AccessoryScreenFixture::composer() const {
    return std::dynamic_pointer_cast<platform::media::MailComposeViewController>(screen->presentedViewController());
}

std::vector<std::string> AccessoryScreenFixture::actionButtons() const {
    std::vector<std::string> titles;
    std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& view) {
        for (const auto& child : view.subviews()) {
            // A hidden view is skipped with its whole subtree, while a button that fails the
            // checks below still has its children searched. Titles come parent first, in subview
            // order.
            if (child->isHidden()) continue;
            if (auto button = std::dynamic_pointer_cast<platform::ui::Button>(child); button && button->tag() <= 7 &&
                                                                                       button->superview() != nullptr &&
                                                                                       !button->currentTitle().empty())
                titles.push_back(button->currentTitle());
            walk(*child);
        }
    };
    walk(*screen->view());
    return titles;
}

void AccessoryScreenFixture::pickInbox(Storage destination, bool move) {
    static const char* const kRows[] = {"iPad", "Dropbox", "Sky Drive", "GoogleDrive"};
    ASSERT_TRUE(ui().tapButton(move ? "Move" : "Copy"));
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapRow(kRows[static_cast<int>(destination)]));
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapRow("Inbox"));
    env.runUntilIdle();
    // Cleared only after the picker has settled, so bannerTexts() begins with what the confirm
    // press causes.
    m_bannerShown = false;
    m_lastBannerText.clear();
    m_bannerTexts.clear();
}

void AccessoryScreenFixture::pickInboxAndConfirm(Storage destination, bool move) {
    pickInbox(destination, move);
    ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
}

}  // namespace velt::testing
