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

bool isEnd(const NotificationObject& object) { return object.isText() && object.text().starts_with("Hide"); }

}  // namespace

StatusBannerHold::~StatusBannerHold() { letGo(); }

void StatusBannerHold::take() {
    // Taken again at once: no earlier run is shown in between.
    leave();
    AppDelegate& app = AppDelegate::shared();
    m_app = app.shared_from_this();
    m_taken = true;
    app.bannerRuns().push_back(this);
}

bool StatusBannerHold::holds() const {
    const auto app = m_app.lock();
    return app && m_taken && !app->bannerRuns().empty() && app->bannerRuns().back() == this;
}

void StatusBannerHold::post(NotificationObject object) {
    if (!m_taken) return;
    if (object.isText()) m_announcements.push_back(object.text());
    if (holds()) postToBanner(std::move(object));
}

void StatusBannerHold::end(const std::string& text) {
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
    m_announcements.clear();
}

void StatusBannerHold::announceAgain() const {
    // A copy: the banner's observers may reach this run while it is told.
    const auto texts = m_announcements;
    for (const auto& text : texts) postToBanner(text);
}

void StatusBannerHold::postAside(NotificationObject object) {
    if (!held()) return postToBanner(std::move(object));
    if (isEnd(object)) postListReload();
}

bool StatusBannerHold::held() { return !AppDelegate::shared().bannerRuns().empty(); }
