#include "services/ZipContent.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/zip/ZipError.h"
#include "platform/zip/ZipFile.h"
#include "platform/zip/ZipFolder.h"
#include "services/ZipArchivePlacement.h"
#include "services/ZipGrownText.h"
#include "services/ZipKeptText.h"
#include "state/ZipPlacementJournal.h"
#include "state/DeviceFaultText.h"

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::ui::AlertView;

namespace {

// Items named when a zip leaves some out, before the rest are only counted.
constexpr std::size_t kLeftOutNamed = 3;

std::string_view leftOutWhy(platform::zip::LeftOutKind kind) {
    switch (kind) {
        case platform::zip::LeftOutKind::Pipe: return "a pipe";
        case platform::zip::LeftOutKind::Socket: return "a socket";
        case platform::zip::LeftOutKind::Device: return "a device";
    }
    return {};
}

// Why a zip of `zipped` (a name in the folder shown) failed: an item in it that can't be read is named
// as the person sees it; any other cause by its kind, never by the program's paths.
std::string zipFailureText(const Error& error, const std::string& zipped, const std::vector<ZipContent::LeftOut>& leftOut) {
    const auto code = static_cast<platform::zip::ZipErrorCode>(error.code);
    if (error.domain == platform::zip::kZipErrorDomain && code == platform::zip::ZipErrorCode::NothingToZip && !leftOut.empty())
        return "The zip could not be made: \"" + displayableName(zipped) + "\" is " + std::string(leftOutWhy(leftOut.front().kind)) +
               ", which has no content to zip.";
    if (error.domain == platform::zip::kZipErrorDomain && code == platform::zip::ZipErrorCode::CannotReadSource &&
        error.systemCode != 0) {
        const std::string item = error.message.empty() || error.message == zipped ? zipped : zipped + "/" + error.message;
        return "The zip could not be made: " + unreadableText(item, error.systemCode);
    }
    const std::string cause = errorCause(error);
    return cause.empty() ? "The zip could not be made." : "The zip could not be made.\n" + cause;
}

// What a zip of the folder `zipped` that was made passed over, since it has no content to zip: a
// few by name (as the person sees them, below the folder) and what each is, the rest counted.
std::string leftOutText(const std::string& zipped, std::vector<ZipContent::LeftOut> leftOut) {
    std::sort(leftOut.begin(), leftOut.end(), [](const auto& a, const auto& b) { return a.entryName < b.entryName; });
    std::string text = zipped + ".zip was made except for what has no content to zip: ";
    for (std::size_t i = 0; i < leftOut.size() && i < kLeftOutNamed; ++i) {
        const bool last = i + 1 == leftOut.size();
        text += std::string(i == 0 ? "" : last ? " and " : ", ") + "\"" + displayableName(zipped + "/" + leftOut[i].entryName) +
                "\" (" + std::string(leftOutWhy(leftOut[i].kind)) + ")";
    }
    if (leftOut.size() > kLeftOutNamed) text += " and " + std::to_string(leftOut.size() - kLeftOutNamed) + " more";
    return text + ".";
}

}  // namespace

std::shared_ptr<AlertView>& ZipContent::alertProgress() {
    static std::shared_ptr<AlertView> box;
    return box;
}

bool ZipContent::zipFileAtPathWithFileNameIsDiretory(const std::string& folderPath, const std::string& fileName,
                                                     bool isDirectory) {
    m_stringFolderName = folderPath;
    m_fileName = fileName;
    m_isDirectory = isDirectory;
    m_cancel->store(false);

    m_box = std::make_shared<AlertView>("Zipping files...", "\n", weak_from_this(), "Cancel");
    auto spinner = std::make_shared<platform::ui::ActivityIndicatorView>(platform::ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame({140, 50, 16, 16});
    spinner->startAnimating();
    m_box->addSubview(spinner);
    alertProgress() = m_box;
    m_box->show();

    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(1.0), self, [self] { self->zipOperation(); }, "zipOperation");
    return m_opertaionStatus;
}

void ZipContent::zipOperation() {
    const fs::path documents = AppHome::current().documents();
    const fs::path folder = (documents / fs::path(m_stringFolderName).relative_path()).lexically_normal();
    const fs::path item = folder / m_fileName;
    const fs::path archive = folder / (m_fileName + ".zip");
    // The folder and name come from the screen shown; the archive must still land inside the storage.
    if (!isPathInside(documents, item) || !isPathInside(documents, archive)) {
        zipFinished(Ending{Error{"ZipContent", 1, "The item does not lie inside Documents."}, {}, {}, {}, {}});
        return;
    }

    // The archive is written off the main thread so the box stays live and Cancel is heard; a failed
    // or cancelled zip leaves no half archive behind.
    auto self = shared_from_this();
    auto ending = std::make_shared<Ending>();
    RunLoop::main().runInBackground(
        [item, archive, directory = m_isDirectory, cancel = m_cancel, listed = m_archiveAsListed, ending] {
            platform::zip::ZipProgress progress;
            progress.cancel = cancel.get();
            progress.onLeftOut = [ending](const std::string& name, platform::zip::LeftOutKind kind) {
                ending->leftOut.push_back({name, kind});
            };
            progress.onGrew = [ending](const std::string& name) { ending->grew.push_back(name); };
            if (directory && !FileManager::directoryExists(item)) {
                ending->result = Error{"ZipContent", 2, "The folder no longer exists."};
                return;
            }
            auto whole = directory ? platform::zip::zipFolder(item, archive, progress) : platform::zip::zipOneFile(item, archive, progress);
            if (!whole) {
                ending->result = whole.error();
                return;
            }
            // A Cancel heard before the archive takes its name leaves the folder as it was.
            if (cancel->load()) {
                ending->result = platform::zip::zipError(platform::zip::ZipErrorCode::Cancelled, "zip cancelled");
                return;
            }
            auto placing = placeArchive(std::move(whole.value()), listed);
            ending->result = placing.named;
            ending->othersKeptAs = std::move(placing.othersKeptAs);
            ending->untoldRecord = std::move(placing.untoldRecord);
        },
        [self, ending] { self->zipFinished(*ending); }, "zip finished");
}

void ZipContent::zipFinished(const Ending& ending) {
    const Status& result = ending.result;
    // A Cancel that reached the zip once its archive had its name, or had set aside what had it, came
    // too late to take that back: what stands is told all the same.
    const bool cancelled = m_cancel->load();
    if (cancelled && !result.ok() && ending.othersKeptAs.empty()) return;
    m_opertaionStatus = result.ok();
    if (m_box) m_box->dismissWithClickedButtonIndex(0, true);
    if (alertProgress() == m_box) alertProgress().reset();
    m_box.reset();
    std::string told;
    if (!result) {
        told = zipFailureText(result.error(), m_fileName, ending.leftOut);
    } else if (!ending.leftOut.empty()) {
        told = leftOutText(m_fileName, ending.leftOut);
    } else if (!ending.othersKeptAs.empty() || !ending.grew.empty() || cancelled) {
        told = displayableName(m_fileName + ".zip") + (cancelled ? " was made before the Cancel reached it." : " was made.");
    }
    if (result.ok() && !ending.grew.empty()) {
        // Named as the person sees them: below a zipped folder, by their path from it.
        std::vector<std::string> grew;
        for (const auto& entry : ending.grew) grew.push_back(m_isDirectory ? m_fileName + "/" + entry : entry);
        told += " " + grewWhileZippedText(std::move(grew));
    }
    if (!ending.othersKeptAs.empty()) told += (result.ok() ? " " : "\n") + keptBesideText(ending.othersKeptAs, result.ok());
    if (!told.empty())
        std::make_shared<AlertView>("Message", told, std::weak_ptr<platform::ui::AlertViewDelegate>{}, "OK")->show();
    if (!ending.untoldRecord.empty()) ZipPlacementJournal::forget(ending.untoldRecord);
    if (auto completion = std::exchange(m_completion, {})) completion(result.ok());
}

void ZipContent::alertViewClickedButtonAtIndex(AlertView& alertView, int buttonIndex) {
    if (alertView.buttonTitleAtIndex(buttonIndex) != "Cancel") return;
    m_cancel->store(true);
    RunLoop::main().cancelDelayedCalls(this);
    if (alertProgress() == m_box) alertProgress().reset();
    m_box.reset();
}
