#include "browser/RightViewController.h"

#include <cctype>
#include <cstring>

#include "app/state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"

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

}  // namespace

// One handler for every alert whose delegate is the screen, by the title of the button tapped.
void RightViewController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    const std::string title = alertView.buttonTitleAtIndex(buttonIndex);
    if (title == "Cancel") {
        cancelAnswer();
    } else if (title == "OK") {
        startUnzip();
    }
}

// A cancelled Dropbox load reports nothing, so no preview follows; a SkyDrive download runs on and
// is still shown when it arrives. A pending unzip is dropped with the screen's other delayed calls.
void RightViewController::cancelAnswer() {
    if (m_tblRightView) m_tblRightView->reloadData();
    stopSpinner();
    if (m_restClient) m_restClient->cancelFileLoad("/" + m_objAppdel->myFileName());
    m_dropboxPreview.reset();
    platform::foundation::RunLoop::main().cancelDelayedCalls(this);
}

// The box is drawn before the archive work takes the main thread.
void RightViewController::startUnzip() {
    if (m_alertProgress && m_alertProgress->isVisible()) return;
    m_alertProgress = std::make_shared<ui::AlertView>(
        "UnZipping files...", "\n", std::weak_ptr<ui::AlertViewDelegate>(sharedAs<RightViewController>()), "Cancel");
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame({140, 50, 16, 16});
    spinner->startAnimating();
    m_alertProgress->addSubview(spinner);
    m_alertProgress->show();
    platform::foundation::RunLoop::main().postDelayed(
        platform::foundation::Seconds(kUnzipDelaySeconds), sharedAs<RightViewController>(),
        [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())] {
            if (auto screen = weak.lock()) screen->unZipOperation();
        },
        "RightViewController unzip");
}

// Entries go into Documents, or into Documents/<base name> for a one-character base name; the
// extractor refuses any entry that would land outside that folder, and such an archive fails.
void RightViewController::unZipOperation() {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    const std::string fileName = m_objAppdel->myFileName();
    const auto parts = splitAtDots(fileName);
    const std::string baseName = parts.size() <= 2 ? parts.front() : fileName;
    auto archive = platform::foundation::containedChild(documents, m_objAppdel->strFileName());
    platform::zip::ZipArchiveReader reader;
    if (!archive) {
        log("unzip refused: " + archive.error().message);
    } else if (auto opened = reader.open(archive.value()); !opened) {
        log("unzip could not open the archive: " + opened.error().message);
    } else {
        auto named = platform::foundation::containedChild(documents, baseName);
        const fs::path target = isAlpha(baseName) && named ? named.value() : documents;
        const auto extracted = reader.extractTo(target);
        reader.close();
        if (extracted) {
            showFolderAndFiles();
        } else if (extracted.error().code == static_cast<int>(platform::zip::ZipErrorCode::RefusedEntries)) {
            // An archive from outside must not write beyond its folder; the person learns why it stopped.
            showAlert("Message", fileName + " was not unzipped: " + extracted.error().message, "OK");
        } else {
            log("unzip failed: " + extracted.error().message);
        }
    }
    closeProgressBox();
}

bool RightViewController::isAlpha(const std::string& text) {
    if (text.size() != 1) return false;
    const auto c = static_cast<unsigned char>(text.front());
    return std::isalnum(c) != 0 || (c != 0 && std::strchr("._%+-", c) != nullptr);
}
