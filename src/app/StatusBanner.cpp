#include "app/StatusBanner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

constexpr double kFadeSeconds = 1.5;
constexpr const char* kDoneText = "Done";

std::string withoutDots(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

std::string firstWord(const std::string& text, std::size_t& next) {
    const std::size_t start = text.find_first_not_of(' ', next);
    if (start == std::string::npos) {
        next = text.size();
        return {};
    }
    const std::size_t end = text.find(' ', start);
    next = end == std::string::npos ? text.size() : end;
    return text.substr(start, next - start);
}

void show(const std::shared_ptr<platform::ui::View>& view, bool shown) {
    if (view) view->setHidden(!shown);
}

}  // namespace

StatusBanner::StatusBanner(Style style, Views views, std::function<void()> cancelOwnRequests)
    : m_style(style), m_views(std::move(views)), m_cancelOwnRequests(std::move(cancelOwnRequests)) {}

void StatusBanner::hideAll() {
    show(m_views.progressBar, false);
    show(m_views.background, false);
    show(m_views.spinner, false);
    show(m_views.container, false);
}

void StatusBanner::syncDialogue(const Notification& notification) {
    if (notification.object.isText()) {
        decodeText(notification.object.text());
    } else if (notification.object.isNumber()) {
        showProgress(notification.object.number());
        // The work's other parts go on beneath a wait: the size line keeps the wait's words until it ends.
        if (const auto words = m_waitWords) {
            m_lineUnderWait.reset();
            showWait(*words);
        }
    }
}

void StatusBanner::decodeText(const std::string& text) {
    // A wait of the work shown stands on its size line until the work goes on ("Wait/" alone), which
    // shows its size as it stood again; the work's own words stay.
    if (text.starts_with(notification_names::kBannerWait)) {
        const std::string wait = text.substr(notification_names::kBannerWait.size());
        if (wait.empty()) return endWait();
        return showWait(wait);
    }
    // Whatever the work says next ends any wait it was in.
    m_waitWords.reset();
    m_lineUnderWait.reset();
    m_fileOperationString.clear();
    const std::size_t slash = text.find('/');
    const std::string kind = slash == std::string::npos ? text : text.substr(0, slash);
    std::string detail = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    detail = detail.substr(0, detail.find('/'));
    const bool phone = m_style == Style::Phone;
    auto& v = m_views;

    if (kind == "GDrive" || kind == "Show") {
        if (kind == "GDrive") {
            v.messageLabel->setText(phone ? " \t" + detail + "..." : detail + "...");
        } else {
            v.messageLabel->setText(phone ? "\tSyncing..." : "Syncing Dropbox Folders...");
        }
        if (phone) show(v.messageLabel, true);
        show(v.fileSizeLabel, false);
        v.cancelButton->setTitle("Cancel");
        show(v.spinner, true);
        v.spinner->startAnimating();
        show(v.progressBar, false);
        show(v.doneLabel, false);
        // The words of an earlier work's end are not this one's.
        v.doneLabel->setText(kDoneText);
        fadeIn();
        // An upload into Google Drive reports its progress too: its size line must say it uploads.
        if (kind == "GDrive") m_fileOperationString = withoutDots(detail);
    } else if (kind == "Hide") {
        const bool failed = text == notification_names::kBannerHideAfterFailure;
        if (phone) show(v.messageLabel, false);
        // The done label says what the work did, when the work said it ("Hide/3 folders synced"), else
        // only that it is done; the iPhone's banner hides its message line as it fades.
        if (!failed) v.doneLabel->setText(detail.empty() ? kDoneText : detail);
        // A failed transfer's words ("Downloading...") must not stand beside a done label.
        if (failed) v.messageLabel->setText("");
        v.fileSizeLabel->setText("");
        v.cancelButton->setTitle("OK");
        v.spinner->stopAnimating();
        show(v.spinner, false);
        show(v.progressBar, false);
        v.progressBar->setAlpha(0);
        show(v.doneLabel, !failed);
        NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
        if (phone || failed) fadeOut();
    } else if (kind == "FileOperation") {
        v.messageLabel->setText(phone ? std::string() : detail);
        v.cancelButton->setTitle("Cancel");
        v.spinner->stopAnimating();
        show(v.spinner, false);
        show(v.progressBar, true);
        v.progressBar->setAlpha(1);
        v.progressBar->setProgress(0);
        show(v.doneLabel, false);
        v.doneLabel->setText(kDoneText);
        fadeIn();
        m_fileOperationString = withoutDots(detail);
    }
}

void StatusBanner::showProgress(double fraction) {
    auto& v = m_views;
    // A fraction from an unknown size has no meaning: show that work goes on, without a number.
    if (!std::isfinite(fraction)) {
        show(v.spinner, true);
        v.spinner->startAnimating();
        show(v.progressBar, false);
        return;
    }
    const double f = std::clamp(fraction, 0.0, 1.0);
    AppDelegate& objApp = AppDelegate::shared();
    const std::string& single = objApp.downlabelFileSize();
    const std::string& folder = objApp.folderFilseSize();
    if (!single.empty() || !folder.empty()) {
        show(v.fileSizeLabel, true);
        show(v.progressBar, true);
        v.progressBar->setAlpha(1);
        v.progressBar->setProgress(f);
        const double done = v.progressBar->progress();
        if (!single.empty()) {
            const std::size_t slash = single.find('/');
            const double total = std::atof(single.substr(0, slash).c_str());
            const std::string unit = slash == std::string::npos ? std::string() : single.substr(slash + 1);
            v.fileSizeLabel->setText(sizeLine(total * done, unit, single));
        } else {
            const std::string head = folder.substr(0, folder.find("modified"));
            std::size_t next = 0;
            const double total = std::atof(firstWord(head, next).c_str());
            const std::string unit = firstWord(head, next);
            v.fileSizeLabel->setText(sizeLine(total * done, unit, head));
        }
        return;
    }
    show(v.fileSizeLabel, true);
    const int remaining = std::abs(100 - static_cast<int>(f * 100));
    v.fileSizeLabel->setText(std::to_string(remaining) + "% remaining");
    if (remaining == 0) {
        v.cancelButton->setTitle("OK");
        show(v.fileSizeLabel, false);
        show(v.doneLabel, true);
    }
    show(v.progressBar, true);
    v.progressBar->setProgress(f);
}

void StatusBanner::showWait(const std::string& words) {
    auto& line = *m_views.fileSizeLabel;
    if (!m_lineUnderWait) m_lineUnderWait = SizeLine{line.text(), line.isHidden()};
    m_waitWords = words;
    line.setHidden(false);
    line.setText(words);
}

void StatusBanner::endWait() {
    m_waitWords.reset();
    // Nothing else changes: a spinner stays a spinner, and a bar stays where the work left it.
    if (const auto under = std::exchange(m_lineUnderWait, std::nullopt)) {
        m_views.fileSizeLabel->setText(under->text);
        m_views.fileSizeLabel->setHidden(under->hidden);
    }
}

std::string StatusBanner::sizeLine(double done, const std::string& unit, const std::string& whole) const {
    char amount[64];
    std::snprintf(amount, sizeof amount, "%.2f", done);
    const std::string verb = m_fileOperationString == "Uploading" ? "Uploaded " : "Downloaded ";
    return verb + amount + " " + unit + " of " + whole;
}

void StatusBanner::cancelPressed() {
    if (m_views.cancelButton->currentTitle() == "OK") {
        animateView();
        return;
    }
    AppDelegate::shared().setDownlabelFileSize("");
    // A hidden size line means no transfer of a known size runs: the push sync's own requests do.
    if (m_views.fileSizeLabel->isHidden() && m_cancelOwnRequests) m_cancelOwnRequests();
    // The person cancels the work shown, never a run it took the banner from nor work shown only in its
    // own box or overlay: whatever the banner shows as going holds it, and with nothing holding it
    // nothing it shows is still going. Faded first: that run's stop gives the banner back to an earlier
    // run still going, which shows itself again.
    animateView();
    StatusBannerHold::cancelShownRun();
}

void StatusBanner::runStarted() {
    if (showsFinishedRun()) animateView();
}

bool StatusBanner::showsFinishedRun() const {
    const auto& container = *m_views.container;
    return !container.isHidden() && container.alpha() > 0 && m_views.cancelButton->currentTitle() == "OK";
}

void StatusBanner::animateView() {
    fadeOut();
    m_views.container->setUserInteractionEnabled(false);
}

void StatusBanner::fadeIn() {
    auto& container = *m_views.container;
    container.setAlpha(0);
    platform::ui::AnimationLog::record({"fadeInSecondView", kFadeSeconds});
    container.setAlpha(1);
    container.setHidden(false);
    container.setUserInteractionEnabled(true);
    if (m_style == Style::Phone) show(m_views.background, true);
}

// Drawn fading for the fade's length, then gone; a fade-in meanwhile keeps it.
void StatusBanner::fadeOut() {
    const auto& container = m_views.container;
    container->setAlpha(1);
    platform::ui::AnimationLog::record({"fadeOutSecondView", kFadeSeconds});
    container->fadeOut(kFadeSeconds);
    platform::foundation::RunLoop::main().postDelayed(
        platform::foundation::Seconds(kFadeSeconds),
        [weak = std::weak_ptr<platform::ui::View>(container)] {
            if (const auto faded = weak.lock(); faded && faded->fadeSeconds() > 0) faded->endFade();
        },
        "status banner fade");
}
