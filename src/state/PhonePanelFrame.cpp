#include "state/PhonePanelFrame.h"

#include <algorithm>

#include "state/AppDelegate.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Window.h"

namespace ui = platform::ui;

namespace {

constexpr double kWidth = 299;
constexpr double kHeight = 347;
constexpr double kTop = 60;
constexpr double kMargin = 4;
// A bar, four rows and the footer: below this the panel rises rather than shrinks.
constexpr double kShortestHeight = 44 + 4 * 44 + 44;

std::weak_ptr<const ui::View>& statusBanner() {
    static std::weak_ptr<const ui::View> banner;
    return banner;
}

}  // namespace

void keepPanelsClearOf(std::weak_ptr<const ui::View> banner) { statusBanner() = std::move(banner); }

ui::Rect phonePanelFrame(const ui::View& host) {
    const ui::Rect bounds = host.bounds();
    double bottom = bounds.height;
    if (auto window = host.window()) {
        const double hostTop = host.convertRectToWindow({bounds.x, bounds.y, 0, 0}).y;
        bottom = std::min(bottom, window->bounds().height - hostTop);
        // The edit toolbar lies where the tab bar does, so the tab bar's top serves for both.
        if (const auto& bar = AppDelegate::shared().iPhoneDeviceTabBar(); bar && bar->window() == window) {
            bottom = std::min(bottom, bar->convertRectToWindow(bar->bounds()).y - hostTop);
        }
        if (const auto banner = statusBanner().lock(); banner && banner->window() == window) {
            bottom = std::min(bottom, banner->convertRectToWindow(banner->bounds()).y - hostTop);
        }
    }
    bottom -= kMargin;
    double top = kTop;
    if (bottom - top < kShortestHeight) top = std::max(kMargin, bottom - kShortestHeight);
    const double width = std::min(kWidth, bounds.width - 2 * kMargin);
    return {bounds.x + (bounds.width - width) / 2, bounds.y + top, width, std::min(kHeight, bottom - top)};
}
