#pragma once

#include <string>

namespace platform::rating {

// When and how the program asks for a rating. The defaults are what runs: the program configures
// nothing. The store address can be replaced with $VELT_STORE_REVIEW_URL.
struct RatingPromptSettings {
    std::string appName = "Velt Files";
    int usesUntilPrompt = 10;
    double daysUntilPrompt = 3;
    double daysBeforeReminding = 1;
    std::string storeURL = defaultStoreURL();

    static std::string defaultStoreURL();
};

}  // namespace platform::rating
