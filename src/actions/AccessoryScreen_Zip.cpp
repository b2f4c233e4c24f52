#include "actions/AccessoryScreen.h"
#include "actions/SyncChangeRecord.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/zip/ZipFile.h"
#include "services/ZipArchivePlacement.h"
#include "services/ZipGrownText.h"
#include "services/ZipKeptText.h"
#include "state/ZipPlacementJournal.h"
#include "state/NotificationNames.h"

namespace fs = std::filesystem;
namespace hud = platform::hud;
using platform::foundation::NotificationCenter;
using platform::foundation::RunLoop;
using platform::foundation::Seconds;
using platform::foundation::Status;

namespace {

// The HUD is drawn before the archive is written.
constexpr double kZipDelay = 1.0;
constexpr double kHudStep = 1.0;
constexpr double kHudSide = 135;

// The zip and its HUD end apart; the popover closes once both have.
struct ZipEnding {
    bool hudDone = false;
    bool written = false;
    bool zipped = false;
};

void closePopoverWhenBothEnded(const ZipEnding& ending) {
    if (ending.hudDone && ending.zipped && ending.written)
        NotificationCenter::defaultCenter().post(notification_names::kdismissPopOverViewHome);
}

}  // namespace

void AccessoryScreen::zipFile(const FileAddress& file) {
    if (file.storage != Storage::Device) return;
    const fs::path documents = platform::foundation::AppHome::current().documents();
    const fs::path folder = (documents / file.folder).lexically_normal();
    auto item = platform::foundation::containedChild(folder, file.name);
    auto archive = platform::foundation::containedChild(folder, file.name + ".zip");
    if (!platform::foundation::isPathInside(documents, folder, true) || !item.ok() || !archive.ok())
        return showMessage("Message", "Can't zip remote files");

    auto ending = std::make_shared<ZipEnding>();
    const auto host = presenter();
    const auto hostView = host->navigationController() ? host->navigationController()->view() : host->view();
    auto progressHud = hud::ProgressHUD::create(hostView);
    progressHud->setRemoveFromSuperViewOnHide(true);
    progressHud->setMinSize({kHudSide, kHudSide});
    progressHud->setLabelText("Zipping...");
    hud::HudScript script;
    script.wait(kHudStep)
        .setMode(hud::ProgressHUDMode::Determinate)
        .setLabelText("Progress")
        .setCustomView(std::make_shared<platform::ui::ImageView>(platform::ui::Image::named("checkmark.png")))
        .setMode(hud::ProgressHUDMode::CustomView)
        .setLabelText("Completed")
        .wait(kHudStep)
        .then([ending](hud::ProgressHUD&) {
            ending->hudDone = true;
            closePopoverWhenBothEnded(*ending);
        });
    progressHud->showWhileRunning(script, true);
    NotificationCenter::defaultCenter().post(notification_names::kRunStarted);

    auto self = sharedAs<AccessoryScreen>();
    RunLoop::main().postDelayed(
        Seconds(kZipDelay),
        [self, ending, item = item.value(), archive = archive.value(), listed = m_archiveAsListed] {
            auto placing = std::make_shared<ArchivePlacing>();
            auto grew = std::make_shared<bool>(false);
            // Written off the main thread; the archive appears whole under its name, or not at all.
            RunLoop::main().runInBackground(
                [item, archive, listed, ownEarlier = self->m_archiveWritten, placing, grew] {
                    platform::zip::ZipProgress progress;
                    progress.onGrew = [grew](const std::string&) { *grew = true; };
                    auto whole = platform::zip::zipOneFile(item, archive, progress);
                    if (whole) *placing = placeArchive(std::move(whole.value()), listed, ownEarlier);
                    else placing->named = whole.error();
                },
                [self, ending, item, placing, grew] {
                    ending->zipped = true;
                    ending->written = placing->named.ok();
                    if (placing->written) self->m_archiveWritten = placing->written;
                    const std::string kept =
                        placing->othersKeptAs.empty() ? "" : "\n" + keptBesideText(placing->othersKeptAs, ending->written);
                    const std::string grown = *grew ? " " + grewWhileZippedText({item.filename().string()}) : "";
                    if (!ending->written) self->showMessage("Message", "Can't zip remote files" + kept);
                    else if (!kept.empty() || !grown.empty())
                        self->showMessage("Message",
                                          platform::foundation::displayableName(item.filename().string() + ".zip") + " was made." + grown + kept);
                    if (!placing->untoldRecord.empty()) ZipPlacementJournal::forget(placing->untoldRecord);
                    if (!ending->written) return;
                    recordChangeInAttachedFolder(item.parent_path());
                    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
                    closePopoverWhenBothEnded(*ending);
                },
                "file actions zip written");
        },
        "file actions zip");
}
