#pragma once

#include <memory>

namespace platform::media {
class MailComposeViewControllerDelegate;
}
namespace platform::ui {
class ViewController;
}

// How a person reaches the makers, from the support sheet of the iPad storage menu and of the
// iPhone root browser: "Report a problem" writes to support, "Share some love!" opens the review page.
namespace support_contact {

inline constexpr const char* kSupportAddress = "support@veltfiles.example";
inline constexpr const char* kReportProblem = "Report a problem";
inline constexpr const char* kShareSomeLove = "Share some love!";

// A mail to support presented by `presenter`, whose end `delegate` hears; without a mail account an
// alert says so instead.
void presentSupportMail(platform::ui::ViewController& presenter,
                        std::weak_ptr<platform::media::MailComposeViewControllerDelegate> delegate);
// The review page of the settings, or an alert that none is set up.
void openReviewPage();

}  // namespace support_contact
