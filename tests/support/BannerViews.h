#pragma once

#include <memory>

#include "app/StatusBanner.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/View.h"

namespace velt::testing {

// A status banner's views, each a fresh one, as the shell gives the banner: the iPhone's with its
// background image, the iPad's without.
inline StatusBanner::Views freshBannerViews(StatusBanner::Style style) {
    StatusBanner::Views views;
    views.container = std::make_shared<platform::ui::View>();
    if (style == StatusBanner::Style::Phone) views.background = std::make_shared<platform::ui::ImageView>();
    views.spinner = std::make_shared<platform::ui::ActivityIndicatorView>();
    views.progressBar = std::make_shared<platform::ui::ProgressView>();
    views.messageLabel = std::make_shared<platform::ui::Label>();
    views.fileSizeLabel = std::make_shared<platform::ui::Label>();
    views.doneLabel = std::make_shared<platform::ui::Label>();
    views.cancelButton = std::make_shared<platform::ui::Button>();
    return views;
}

}  // namespace velt::testing
