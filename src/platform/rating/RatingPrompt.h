#pragma once

#include <memory>
#include <string>

#include "platform/rating/RatingPromptSettings.h"
#include "platform/ui/AlertView.h"

namespace platform::rating {

// Invites the person to rate the program once it has been used often enough for long enough. Uses
// and answers are kept in the user defaults, so the count runs across launches; after "Rate It Now"
// or "No, Thanks" it never asks again, after "Remind Me Later" it waits the reminder period.
class RatingPrompt : public ui::AlertViewDelegate, public std::enable_shared_from_this<RatingPrompt> {
public:
    static constexpr const char* kRateButtonTitle = "Rate It Now";
    static constexpr const char* kRemindButtonTitle = "Remind Me Later";
    static constexpr const char* kDeclineButtonTitle = "No, Thanks";

    static constexpr const char* kUseCountKey = "ratingPromptUseCount";
    static constexpr const char* kFirstUseDateKey = "ratingPromptFirstUseDate";
    static constexpr const char* kReminderDateKey = "ratingPromptReminderRequestDate";
    static constexpr const char* kRatedKey = "ratingPromptRated";
    static constexpr const char* kDeclinedKey = "ratingPromptDeclined";

    explicit RatingPrompt(RatingPromptSettings settings = {});

    // The instance the program uses, with the default settings.
    static std::shared_ptr<RatingPrompt> shared();
    static void setShared(std::shared_ptr<RatingPrompt> prompt);
    // The launch hook: counts one use of the shared prompt and asks when it is due.
    static void appLaunched();

    const RatingPromptSettings& settings() const { return m_settings; }
    std::string title() const { return "Rate " + m_settings.appName; }
    std::string message() const;

    // Counts one use (a launch or a return to the foreground) and shows the prompt when due.
    void countUse();
    bool isDue() const;
    // The prompt on screen, or none.
    std::shared_ptr<ui::AlertView> visibleAlert() const;

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    void show();

    RatingPromptSettings m_settings;
    std::weak_ptr<ui::AlertView> m_alert;
};

}  // namespace platform::rating
