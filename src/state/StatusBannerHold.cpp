#include "state/StatusBannerHold.h"

#include <algorithm>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"

using platform::foundation::NotificationCenter;
using platform::foundation::NotificationObject;

namespace {

void postToBanner(NotificationObject object) {
    NotificationCenter::defaultCenter().post(notification_names::kSyncingFolderNotification, std::move(object));
}

void postListReload() { NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders); }

// How the banner shows work with no text of its own when it comes back to it: a transfer with no words.
constexpr const char* kWordlessTransfer = "FileOperation/";

bool isEnd(const NotificationObject& object) { return object.isText() && object.text().starts_with("Hide"); }

}  // namespace

StatusBannerHold::~StatusBannerHold() { letGo(); }

void StatusBannerHold::take() {
    // Taken again at once: no earlier run is shown in between.
    leave();
    AppDelegate& app = AppDelegate::shared();
    // A run whose work has ended and whose done was still due: this start takes its done away, as the
    // banner takes away a done it shows; the list reload of that done still comes.
    std::vector<StatusBannerHold*> done;
    std::copy_if(app.bannerRuns().begin(), app.bannerRuns().end(), std::back_inserter(done),
                 [](const StatusBannerHold* run) { return run->m_workEnded; });
    for (auto* run : done) {
        run->leave();
        postListReload();
    }
    m_app = app.shared_from_this();
    m_taken = true;
    // A run that set no sizes of its own has set the banner's fields before it takes the banner.
    if (m_sizes) {
        app.setDownlabelFileSize(m_sizes->first);
        app.setFolderFilseSize(m_sizes->second);
    }
    recordSizes();
    app.bannerRuns().push_back(this);
}

bool StatusBannerHold::holds() const {
    const auto app = m_app.lock();
    return app && m_taken && !app->bannerRuns().empty() && app->bannerRuns().back() == this;
}

void StatusBannerHold::setSizes(std::string downlabelFileSize, std::string folderFilseSize) {
    m_sizes.emplace(std::move(downlabelFileSize), std::move(folderFilseSize));
    if (!m_taken) return;
    if (const auto app = m_app.lock(); app && holds()) {
        app->setDownlabelFileSize(m_sizes->first);
        app->setFolderFilseSize(m_sizes->second);
    }
    // Said again as the banner comes back to this run.
    m_downlabelFileSize = m_sizes->first;
    m_folderFilseSize = m_sizes->second;
}

void StatusBannerHold::post(NotificationObject object) {
    if (!m_taken) return;
    if (object.isText()) {
        m_announcements.push_back(object.text());
        // A text starts the banner's bar again: the progress to show is what comes after it.
        m_progress.reset();
    } else if (object.isNumber()) {
        m_progress = object.number();
    }
    if (!holds()) return;
    // The sizes the banner draws this word with are this run's while the banner is its own.
    recordSizes();
    postToBanner(std::move(object));
}

void StatusBannerHold::say(const std::string& text) {
    if (!m_taken || !holds()) return;
    recordSizes();
    postToBanner(text);
}

bool StatusBannerHold::workEnded() {
    if (!m_taken) return false;
    const auto app = m_app.lock();
    if (!holds() || app->bannerRuns().size() > 1) {
        end("Hide");
        return false;
    }
    m_workEnded = true;
    return true;
}

void StatusBannerHold::end(const std::string& text) {
    if (!m_taken) return;
    const auto app = m_app.lock();
    // With an earlier run still going, the banner goes back to that run rather than showing this one done.
    if (holds() && app->bannerRuns().size() == 1) {
        postToBanner(text);
    } else {
        postListReload();
    }
    letGo();
}

void StatusBannerHold::letGo() {
    const auto app = m_app.lock();
    const bool held = holds();
    leave();
    if (held && !app->bannerRuns().empty()) app->bannerRuns().back()->announceAgain();
}

void StatusBannerHold::leave() {
    if (const auto app = m_app.lock()) std::erase(app->bannerRuns(), this);
    m_app.reset();
    m_taken = false;
    m_workEnded = false;
    m_announcements.clear();
    m_progress.reset();
    m_downlabelFileSize.clear();
    m_folderFilseSize.clear();
}

void StatusBannerHold::recordSizes() {
    const auto app = m_app.lock();
    if (!app) return;
    m_downlabelFileSize = app->downlabelFileSize();
    m_folderFilseSize = app->folderFilseSize();
}

void StatusBannerHold::announceAgain() const {
    const auto app = m_app.lock();
    if (!app) return;
    // The banner reads its size line from these; another run has set them since this run last spoke.
    app->setDownlabelFileSize(m_downlabelFileSize);
    app->setFolderFilseSize(m_folderFilseSize);
    // Copies: the banner's observers may reach this run while it is told.
    const auto texts = m_announcements;
    const auto progress = m_progress;
    // Work that never announced itself (a preview's download) would otherwise leave on the banner the
    // words and spinner of the run that has just ended, or leave it faded after that run's Cancel,
    // while its own bar moved unseen beside a Cancel that stops it.
    if (texts.empty()) postToBanner(std::string(kWordlessTransfer));
    for (const auto& text : texts) postToBanner(text);
    if (progress) postToBanner(*progress);
}

void StatusBannerHold::offer(NotificationObject object) {
    if (isEnd(object)) {
        if (m_taken) return end(object.text());
        return postAside(std::move(object));
    }
    if (!m_taken) {
        // A run has the banner: this work's word is not shown there, and it takes nothing.
        if (held()) return;
        take();
    }
    post(std::move(object));
}

bool StatusBannerHold::cancelShownRun() {
    const auto& runs = AppDelegate::shared().bannerRuns();
    if (runs.empty()) return false;
    // A copy: the run lets go of its hold, and so of this, as it stops.
    const auto cancel = runs.back()->m_cancelRun;
    if (cancel) cancel();
    return true;
}

void StatusBannerHold::postAside(NotificationObject object) {
    if (!held()) return postToBanner(std::move(object));
    if (isEnd(object)) postListReload();
}

bool StatusBannerHold::held() { return !AppDelegate::shared().bannerRuns().empty(); }
