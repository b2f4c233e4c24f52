/*
 * Takes the default store address from the review page's environment setting.
 */
#include "platform/rating/RatingPromptSettings.h"

#include "platform/rating/ReviewPage.h"

namespace platform::rating {

std::string RatingPromptSettings::defaultStoreURL() { return reviewPageAddress(); }

}  // namespace platform::rating
