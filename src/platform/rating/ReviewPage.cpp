/*
 * Reads the store's review address from the environment and opens it, or shows an alert when there
 * is none.
 */
#include "platform/rating/ReviewPage.h"

#include <cstdlib>
#include <memory>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace platform::rating {

std::string reviewPageAddress() {
    const char* url = std::getenv("VELT_STORE_REVIEW_URL");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return url ? url : "";
}

void openReviewPage(const std::string& address) {
    // An address that openURL turns down ends in the same alert as an empty one.
    if (!address.empty() && ui::Application::shared().openURL(address)) return;
    auto alert = std::make_shared<ui::AlertView>(kNoReviewPageTitle,
                                                 "The review page's address is the VELT_STORE_REVIEW_URL setting.",
                                                 std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
}

}  // namespace platform::rating
