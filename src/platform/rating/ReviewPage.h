#pragma once

#include <string>

namespace platform::rating {

// The store's review page, which both the rating prompt and the program's own "Share some love!" open.
// Its address is a setting: $VELT_STORE_REVIEW_URL; there is none by default.
std::string reviewPageAddress();

// Opens `address`; without one the person is told that no review page is set up, instead of getting a
// tab on an address that leads nowhere.
void openReviewPage(const std::string& address);

inline constexpr const char* kNoReviewPageTitle = "No review page is set up";

}  // namespace platform::rating
