#pragma once

#include <string>

namespace platform::rating {

// When and how the program asks for a rating. The defaults are what runs: the program configures
// nothing but the store's address, which is the review page's setting (ReviewPage.h).
struct RatingPromptSettings {
    std::string appName = "Velt Files";
    int usesUntilPrompt = 10;
    double daysUntilPrompt = 3;
    double daysBeforeReminding = 1;
    std::string storeURL = defaultStoreURL();

    static std::string defaultStoreURL();
};

}  // namespace platform::rating
