#include "levels/FolderListScreen.h"

#include <cctype>
#include <cstring>

#include "actions/ListedChangeTexts.h"
#include "levels/ArchiveSnapshot.h"
#include "state/AppDelegate.h"
#include "state/DeviceFaultText.h"
#include "state/NotificationNames.h"
#include "state/RemovalGate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"
#include "transfer/UnzipArrival.h"
#include "transfer/UnzipPlacement.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::log;

namespace {

constexpr double kUnzipDelaySeconds = 0.5;

std::vector<std::string> splitAtDots(const std::string& name) {
    std::vector<std::string> parts(1);
    for (const char c : name) {
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

constexpr const char* kNothingToUnzipDomain = "NothingToUnzip";

// An archive whose every entry is left out (links, enciphered entries, methods not decoded) has
// nothing to unzip: refused as a whole, naming each, before anything is made for it.
platform::foundation::Status somethingToUnzip(const platform::zip::ZipArchiveReader& reader, const fs::path& folder) {
    const auto plan = reader.plan(folder);
    if (!plan.files.empty() || !plan.folders.empty() || plan.leftOut.empty()) return platform::foundation::Status::success();
    std::string leftOut;
    for (const auto& entry : plan.leftOut) leftOut += (leftOut.empty() ? "" : "; ") + entry.text();
    return platform::foundation::Error{kNothingToUnzipDomain, 0, "none of its entries can be unzipped; left out: " + leftOut};
}

// Only an archive that cannot be read is called damaged; a refused entry, an entry that could not be
// written or anything in the way says what happened to it.
std::string unzipFailureText(const std::string& fileName, const platform::foundation::Error& error) {
    using platform::zip::ZipErrorCode;
    if (error.domain == kNothingToUnzipDomain) return fileName + " was not unzipped: " + error.message;
    if (error.domain == platform::zip::kZipErrorDomain) {
        switch (static_cast<ZipErrorCode>(error.code)) {
            case ZipErrorCode::RefusedEntries: return fileName + " was not unzipped: " + error.message;
            // The rest of the archive is there: only what the message names is missing or changed.
            case ZipErrorCode::FailedEntries: return fileName + " was unzipped except for what follows; " + error.message;
            case ZipErrorCode::EmptyArchive: return fileName + " was not unzipped: it is empty.";
            case ZipErrorCode::CannotOpenArchive:
            case ZipErrorCode::CannotReadSource:
            case ZipErrorCode::NotOpen: return fileName + " could not be unzipped: the archive is damaged or unreadable.";
            default: break;
        }
    }
    // The unzip's own words are told whole, however long the names they quote.
    if (error.domain == unzip_arrival::kErrorDomain && error.systemCode == 0)
        return fileName + " could not be unzipped.\n" + asSentence(platform::foundation::displayableName(error.message));
    // Told by its kind: the message of a device fault names the program's paths.
    const std::string cause = errorCause(error);
    return fileName + " could not be unzipped." + (cause.empty() ? "" : "\n" + cause);
}

bool isCancelled(const platform::foundation::Status& extracted) {
    return !extracted && extracted.error().domain == platform::zip::kZipErrorDomain &&
           extracted.error().code == static_cast<int>(platform::zip::ZipErrorCode::Cancelled);
}

}  // namespace

// One handler for every alert whose delegate is the screen, by the title of the button tapped.
void FolderListScreen::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    const std::string title = alertView.buttonTitleAtIndex(buttonIndex);
    // "Cance", the levels' spelling on the unzip question, matches no answer: it only closes.
    if (title == "Delete") {
        deleteAnswer();
    } else if (title == "Cancel") {
        // On the box of an unzip under way: it stops, and is taken back whole.
        if (m_unzipCancel && &alertView == m_alertProgress.get()) m_unzipCancel->store(true);
        cancelAnswer();
    } else if (title == "OK") {
        startUnzip();
    }
}

// A cancelled Dropbox load reports nothing, so no preview follows; a cancelled SkyDrive download is
// dropped when it arrives. A pending unzip is dropped with the screen's other delayed calls.
void FolderListScreen::cancelAnswer() {
    if (m_table) m_table->reloadData();
    stopSpinner();
    if (m_restClient) m_restClient->cancelFileLoad(dropboxChild(m_objAppdel->myFileName()));
    m_dropboxPreview.reset();
    for (auto& preview : m_skyDrivePreviews) {
        preview.cancelled = true;
    }
    platform::foundation::RunLoop::main().cancelDelayedCalls(this);
}

// The box is drawn before the archive work begins; the work runs off the main loop behind it.
void FolderListScreen::startUnzip() {
    // One unzip at a time: a cancelled one may still be taking its items back.
    if ((m_alertProgress && m_alertProgress->isVisible()) || m_unzipCancel) return;
    m_alertProgress = std::make_shared<ui::AlertView>(
        "UnZipping files...", "\n", std::weak_ptr<ui::AlertViewDelegate>(sharedAs<FolderListScreen>()), "Cancel");
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame({140, 50, 16, 16});
    spinner->startAnimating();
    m_alertProgress->addSubview(spinner);
    m_alertProgress->show();
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kRunStarted);
    platform::foundation::RunLoop::main().postDelayed(
        platform::foundation::Seconds(kUnzipDelaySeconds), sharedAs<FolderListScreen>(),
        [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())] {
            if (auto screen = weak.lock()) screen->unZipOperation();
        },
        "FolderListScreen unzip");
}

// The archive lies in the folder shown, F. A one- or two-part name "base.zip" goes into F or F/base
// as the level's one-character rule says, ".zip" (no base) and a longer name into F.
platform::foundation::Result<FolderListScreen::UnzipTarget> FolderListScreen::unzipTarget(const std::string& fileName) const {
    auto folder = localFolder();
    if (!folder) return folder.error();
    const auto parts = splitAtDots(fileName);
    UnzipTarget target;
    target.baseName = parts.size() <= 2 ? parts.front() : fileName;
    switch (m_level.unzipOneCharBase) {
        case levels::UnzipOneCharBase::ToNamedFolder: target.intoNamedFolder = isAlpha(target.baseName); break;
        case levels::UnzipOneCharBase::ToShownFolder:
            target.intoNamedFolder = parts.size() <= 2 && !target.baseName.empty() && !isAlpha(target.baseName);
            break;
    }
    if (!target.intoNamedFolder) {
        target.folder = folder.value();
        target.below = m_folderPath;
        return target;
    }
    auto named = platform::foundation::containedChild(folder.value(), target.baseName);
    if (!named) return named.error();
    target.folder = named.value();
    target.below = m_folderPath.empty() ? target.baseName : m_folderPath + "/" + target.baseName;
    return target;
}

void FolderListScreen::noteFilesTheUnzipWouldReplace(const ListedItem& archive) {
    m_unzipSeen.clear();
    const auto target = unzipTarget(archive.name());
    const auto folder = localFolder();
    if (!target || !folder || !archive.device) return;
    const auto path = platform::foundation::containedChild(folder.value(), archive.name());
    if (!path) return;
    platform::zip::ZipArchiveReader reader;
    const auto before = platform::foundation::DeviceItemState::of(path.value());
    // Only the archive listed is read: another in its place is refused at the unzip, as changed.
    if (!before || !archive.device->isSameItem(*before) || !reader.open(path.value())) return;
    const auto after = platform::foundation::DeviceItemState::of(path.value());
    if (!after || !archive.device->isSameItem(*after)) return;
    std::vector<std::string> files;
    for (const auto& file : reader.plan(target.value().folder).files) files.push_back(file.relative);
    reader.close();
    // In the folder shown, what the listing's rows showed, all of them whatever a search shows now;
    // below it, what stands at the tap unless it changed since the listing.
    std::optional<std::map<std::string, platform::foundation::DeviceItemState>> listed;
    if (!target.value().intoNamedFolder) {
        listed.emplace();
        for (std::size_t row = 0; row < m_tempHolderArray.size(); ++row) {
            const ListedItem item = listedRow(m_tempHolderArray[row], static_cast<int>(row));
            if (!item.isFolder && item.device) listed->emplace(item.name(), *item.device);
        }
    }
    m_unzipSeen = unzip_placement::seenFiles(target.value().folder, files, listed, archive.listedAt);
}

// The extractor refuses any entry that would land outside its folder; the person learns what was
// refused or that the archive is damaged.
void FolderListScreen::unZipOperation() {
    const std::string fileName = m_unzipArchiveName;
    // The archive's name as a person may read it: a control character or bytes that are no UTF-8,
    // which only something from outside could have put there, are spelled out rather than drawn.
    const std::string shownName = platform::foundation::displayableName(fileName);
    auto folder = localFolder();
    if (!folder) {
        closeProgressBox();
        showAlert("Message", shownName + " was not unzipped: " + folder.error().message, "OK");
        return;
    }
    auto archive = platform::foundation::containedChild(folder.value(), fileName);
    auto target = unzipTarget(fileName);
    if (!archive || !target) {
        closeProgressBox();
        showAlert("Message", shownName + " was not unzipped: " + (archive ? target.error() : archive.error()).message, "OK");
        return;
    }
    const UnzipTarget into = target.value();
    // The content goes into a folder of the archive's name: an item of that name that is no folder
    // stands in the way, and the person is told which one, not that the archive is at fault.
    std::error_code statError;
    const auto standing = fs::symlink_status(into.folder, statError);
    if (into.intoNamedFolder && fs::exists(standing) && !fs::is_directory(standing)) {
        // Nothing is written through a link: one stands in the way as a link.
        const std::string kind = fs::is_symlink(standing) ? "link" : "file";
        closeProgressBox();
        showAlert("Message",
                  shownName + " was not unzipped: its content goes into a folder named \"" + into.baseName + "\", and a " + kind +
                      " of that name is in the way here. Rename or move that " + kind + ", then unzip again.",
                  "OK");
        return;
    }
    // The entries are read from the archive opened before any is written, which holds its identity
    // until the unzip has ended.
    auto snapshot = ArchiveSnapshot::take(archive.value());
    // The question covered the list: an archive changed or replaced meanwhile is not the one chosen.
    const std::optional<ListedItem> listed = m_unzipArchiveListed;
    if (snapshot && !(listed && listed->device && snapshot.value().isAsListed(*listed->device))) {
        closeProgressBox();
        showAlert("Message", changedSinceListedText(fileName, "unzipped"), "OK");
        relistWhenShown();
        return;
    }
    platform::foundation::Status extracted = snapshot ? platform::foundation::Status::success() : snapshot.error();
    auto reader = std::make_shared<platform::zip::ZipArchiveReader>();
    const bool spreads = !into.intoNamedFolder || fs::exists(standing);
    // Every entry is checked before any is written: a refused archive leaves the folder as it was. Into
    // a folder that stands, a link in the way is told as such first.
    if (extracted) extracted = reader->open(snapshot.value().readFrom());
    if (extracted && !spreads) extracted = reader->checkEntries(into.folder);
    if (extracted) extracted = somethingToUnzip(*reader, into.folder);
    auto read = std::make_shared<std::optional<ArchiveSnapshot>>();
    if (snapshot) read->emplace(std::move(snapshot.value()));
    if (!extracted) {
        reader->close();
        return unzipEnded(extracted, {}, *read ? &**read : nullptr, fileName, listed);
    }
    // Held until the end is told: a failure must reach the person.
    auto ended = [self = sharedAs<FolderListScreen>(), read, fileName, listed](const platform::foundation::Status& result,
                                                                             const std::string& told) {
        self->unzipEnded(result, told, &**read, fileName, listed);
    };
    // Every unzip grows under a scratch name first: a folder the unzip makes takes its name as one,
    // a folder that stands gets the tree entry by entry. The work is done off the main loop, behind
    // the box, whose Cancel takes it back.
    m_unzipCancel = std::make_shared<std::atomic<bool>>(false);
    if (!spreads) return unzip_arrival::run(reader, m_folderPath, into.baseName, fileName, m_unzipCancel, ended);
    unzip_arrival::spread(reader, into.below, fileName, std::move(m_unzipSeen), m_unzipCancel, ended);
}

void FolderListScreen::unzipEnded(const platform::foundation::Status& extracted, const std::string& told, const ArchiveSnapshot* read,
                                  const std::string& fileName, const std::optional<ListedItem>& listed) {
    // A box shown since a Cancel closed the unzip's is not the unzip's to close.
    if (!(m_unzipCancel && m_unzipCancel->load())) closeProgressBox();
    m_unzipCancel.reset();
    const std::string shownName = platform::foundation::displayableName(fileName);
    const std::string toldAfter = told.empty() ? std::string() : "\n" + told;
    if (isCancelled(extracted)) {
        // Taken back whole: only what was saved there meanwhile, and stays, is told.
        if (!told.empty()) showAlert("Message", shownName + " was not unzipped." + toldAfter, "OK");
        relistWhenShown();
        return;
    }
    if (!extracted) {
        log("unzip failed: " + extracted.error().message);
        showAlert("Message", unzipFailureText(shownName, extracted.error()) + toldAfter, "OK");
        relistWhenShown();
        return;
    }
    if (!told.empty()) showAlert("Message", shownName + " was unzipped." + toldAfter, "OK");
    // Only a complete extraction may cost the person the archive, and never an entry written in its place.
    if (m_level.removeArchiveAfterUnzip && read && listed) {
        const RemovalOutcome removal = RemovalGate::remove(*listed);
        if (removal.failure) log("the unzipped archive was kept: " + errorCause(*removal.failure));
        else if (!removal.removedAll()) log("the unzipped archive was kept: an entry took its place");
    }
    relistWhenShown();
}

bool FolderListScreen::isAlpha(const std::string& text) {
    if (text.size() != 1) return false;
    const auto c = static_cast<unsigned char>(text.front());
    return std::isalnum(c) != 0 || (c != 0 && std::strchr("._%+-", c) != nullptr);
}
