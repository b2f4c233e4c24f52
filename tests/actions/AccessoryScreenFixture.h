#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StorageWorld.h"
#include "actions/AccessoryScreen.h"
#include "state/AppProtocols.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/NavigationController.h"

namespace velt::testing {

// The file actions screen on the key window, handed one file of a storage the way the root browser
// hands it over, with every storage linked, a preview spy and an "open in" program that keeps what it
// is given.
class AccessoryScreenFixture : public StorageWorld {
protected:
    struct PreviewSpy : PushPage {
        void pushForQuickLook() override;
        std::vector<std::string> shownContents;
    };
    struct OpenedFile {
        std::filesystem::path path;
        std::string content;
    };

    void SetUp() override;
    void TearDown() override;
    // Places the file in the root of `storage` with `bytes` and opens the screen for it.
    void openFor(Storage storage, const std::string& bytes);
    // The mail composer the screen presented, if one is up.
    std::shared_ptr<platform::media::MailComposeViewController> composer() const;
    // The titles of the action buttons shown, in order.
    std::vector<std::string> actionButtons() const;
    // Opens the inbox of `destination` in the picker, for a copy or a move.
    void pickInbox(Storage destination, bool move);
    // As pickInbox, then presses the confirm button; the run is left to the loop.
    void pickInboxAndConfirm(Storage destination, bool move);
    // The last object posted on "SyncingFolderNotification" as text ("" when none or a number).
    std::string lastBannerText() const { return m_lastBannerText; }
    bool bannerShown() const { return m_bannerShown; }
    // Every text posted on "SyncingFolderNotification" since then, in order.
    const std::vector<std::string>& bannerTexts() const { return m_bannerTexts; }

    std::shared_ptr<PreviewSpy> previews = std::make_shared<PreviewSpy>();
    std::vector<OpenedFile> opened;
    std::shared_ptr<AccessoryScreen> screen;
    std::shared_ptr<platform::ui::NavigationController> nav;
    FileAddress file;

private:
    platform::foundation::ObserverToken m_bannerObserver;
    std::string m_lastBannerText;
    std::vector<std::string> m_bannerTexts;
    bool m_bannerShown = false;
};

}  // namespace velt::testing
