/*
 * Leads a person to the makers by one of two ways, a mail composer or the review page. The mail
 * way first asks whether mail can be sent and ends in an alert when it cannot.
 */
#include "state/SupportContact.h"

#include "platform/media/MailComposeViewController.h"
#include "platform/rating/ReviewPage.h"
#include "platform/ui/AlertView.h"

namespace support_contact {

void presentSupportMail(platform::ui::ViewController& presenter,
                        std::weak_ptr<platform::media::MailComposeViewControllerDelegate> delegate) {
    // Without a mail account the composer cannot be shown at all, so the person is told instead.
    if (!platform::media::MailComposeViewController::canSendMail()) {
        auto alert = std::make_shared<platform::ui::AlertView>("Message", "No mail account is set up on this device.",
                                                               std::weak_ptr<platform::ui::AlertViewDelegate>(), "OK");
        alert->show();
        return;
    }
    auto composer = std::make_shared<platform::media::MailComposeViewController>();
    // Only a weak pointer arrives here, so this function does not keep the delegate alive; its
    // owner has to do that for the composer's end to be heard.
    composer->setMailComposeDelegate(std::move(delegate));
    composer->setToRecipients({kSupportAddress});
    composer->setSubject(" ");
    // The body, like the subject, is one space; false marks it as plain text, not HTML.
    composer->setMessageBody(" ", false);
    presenter.presentViewController(composer, true);
}

void openReviewPage() { platform::rating::openReviewPage(platform::rating::reviewPageAddress()); }

}  // namespace support_contact
