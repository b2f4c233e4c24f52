#include "state/StatusBannerHold.h"

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"

using platform::foundation::NotificationCenter;
using platform::foundation::NotificationObject;

namespace {

void postToBanner(NotificationObject object) {
    NotificationCenter::defaultCenter().post(notification_names::kSyncingFolderNotification, std::move(object));
}

bool isEnd(const NotificationObject& object) { return object.isText() && object.text().starts_with("Hide"); }

}  // namespace

StatusBannerHold::~StatusBannerHold() { letGo(); }

void StatusBannerHold::take() {
    AppDelegate& app = AppDelegate::shared();
    m_app = app.shared_from_this();
    m_turn = app.nextBannerTurn();
    app.setBannerHolder(m_turn);
}

bool StatusBannerHold::holds() const {
    const auto app = m_app.lock();
    return app && m_turn != 0 && app->bannerHolder() == m_turn;
}

void StatusBannerHold::end(const std::string& text) {
    if (holds()) {
        postToBanner(text);
    } else {
        NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    }
    letGo();
}

void StatusBannerHold::letGo() {
    if (const auto app = m_app.lock(); app && m_turn != 0 && app->bannerHolder() == m_turn) app->setBannerHolder(0);
    m_app.reset();
    m_turn = 0;
}

void StatusBannerHold::postAside(NotificationObject object) {
    if (!held()) return postToBanner(std::move(object));
    if (isEnd(object)) NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
}

bool StatusBannerHold::held() { return AppDelegate::shared().bannerHolder() != 0; }
