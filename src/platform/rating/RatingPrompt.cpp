/*
 * Counts uses in the user defaults and puts up a rating alert once both the number of uses and the
 * days since the first one reach their settings. The launch hook goes through the shared instance
 * to countUse, which records the use and then asks isDue whether to show. The alert reports the
 * pressed button back to the prompt, and the answer is stored under the keys that isDue reads at
 * the next use.
 */
#include "platform/rating/RatingPrompt.h"

#include <chrono>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/rating/ReviewPage.h"
#include "platform/ui/Application.h"

namespace platform::rating {

using foundation::UserDefaults;
using foundation::WallTime;

namespace {

std::shared_ptr<RatingPrompt>& sharedPrompt() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* prompt = new std::shared_ptr<RatingPrompt>();
    return *prompt;
}

WallTime now() { return foundation::RunLoop::main().clock().now(); }

// Fractions count: 36 hours give 1.5 days.
double daysSince(WallTime then) {
    return std::chrono::duration<double>(now() - then).count() / (24 * 60 * 60);
}

}  // namespace

RatingPrompt::RatingPrompt(RatingPromptSettings settings) : m_settings(std::move(settings)) {}

// An empty slot counts as not yet made, so after setShared(nullptr) the next call builds a fresh
// prompt with default settings.
std::shared_ptr<RatingPrompt> RatingPrompt::shared() {
    if (!sharedPrompt()) sharedPrompt() = std::make_shared<RatingPrompt>();
    return sharedPrompt();
}

void RatingPrompt::setShared(std::shared_ptr<RatingPrompt> prompt) { sharedPrompt() = std::move(prompt); }

void RatingPrompt::appLaunched() { shared()->countUse(); }

std::string RatingPrompt::message() const {
    return "Thank you for using " + m_settings.appName +
           ". If it makes your files easier to reach, a rating in the store helps others find it. It only takes a "
           "minute.";
}

void RatingPrompt::countUse() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Written once only; renewing the date at each use would restart the waiting period that isDue
    // measures from it.
    if (!defaults.dateForKey(kFirstUseDateKey)) defaults.setObject(now(), kFirstUseDateKey);
    defaults.setInteger(defaults.integerForKey(kUseCountKey) + 1, kUseCountKey);
    if (isDue()) show();
}

bool RatingPrompt::isDue() const {
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(kRatedKey) || defaults.boolForKey(kDeclinedKey) || visibleAlert()) return false;
    if (defaults.integerForKey(kUseCountKey) < m_settings.usesUntilPrompt) return false;
    const auto firstUse = defaults.dateForKey(kFirstUseDateKey);
    // Uses and days must both be reached: with the defaults, a tenth use on day 2 is not due,
    // while a fifteenth after 3 full days is.
    if (!firstUse || daysSince(*firstUse) < m_settings.daysUntilPrompt) return false;
    const auto reminder = defaults.dateForKey(kReminderDateKey);
    return !reminder || daysSince(*reminder) >= m_settings.daysBeforeReminding;
}

std::shared_ptr<ui::AlertView> RatingPrompt::visibleAlert() const {
    auto alert = m_alert.lock();
    return alert && alert->isVisible() ? alert : nullptr;
}

void RatingPrompt::show() {
    auto alert = std::make_shared<ui::AlertView>(title(), message(), weak_from_this(), std::nullopt);
    for (const char* button : {kRateButtonTitle, kRemindButtonTitle, kDeclineButtonTitle}) alert->addButtonWithTitle(button);
    // Held weakly, so the prompt does not keep a closed alert alive; visibleAlert copes with one
    // that is gone.
    m_alert = alert;
    alert->show();
}

void RatingPrompt::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The answer is told by title, not by index, so the button order in show() carries no meaning
    // here.
    const std::string choice = alert.buttonTitleAtIndex(buttonIndex);
    if (choice == kRateButtonTitle) {
        defaults.setBool(true, kRatedKey);
        openReviewPage(m_settings.storeURL);
    } else if (choice == kRemindButtonTitle) {
        defaults.setObject(now(), kReminderDateKey);
    } else if (choice == kDeclineButtonTitle) {
        defaults.setBool(true, kDeclinedKey);
    }
}

}  // namespace platform::rating
