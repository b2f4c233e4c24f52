#include "platform/rating/RatingPromptSettings.h"

#include <cstdlib>

namespace platform::rating {

std::string RatingPromptSettings::defaultStoreURL() {
    if (const char* url = std::getenv("VELT_STORE_REVIEW_URL"); url && *url) return url;
    return "https://store.example.com/apps/velt-files/reviews";
}

}  // namespace platform::rating
