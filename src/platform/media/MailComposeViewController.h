#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/MailMessage.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ViewController.h"

namespace platform::media {

class MailComposeViewController;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                          MailComposeResult result,
                                                          const std::optional<foundation::Error>& error) = 0;
};

class MailComposeView;

// The mail composer. Nothing leaves the machine: "send" writes the message as an RFC 5322 file into
// the outbox of the application home, which the page offers as a download, and "save" writes it to
// the outbox's Drafts folder. On screen, Send sends what the fields say; Cancel offers to delete the
// message or save it as a draft (or to go on writing). The delegate hears the result on the next
// loop turn and dismisses the composer itself, as with the platform's composer; a failure is also
// shown to the person, so that it never goes unseen.
class MailComposeViewController : public ui::ViewController, public ui::ActionSheetDelegate {
public:
    static constexpr const char* kErrorDomain = "MailCompose";
    static constexpr const char* kDraftsFolder = "Drafts";
    // No mail leaves this machine: a sent message is kept as a file in the home's Outbox, which the
    // page offers for download.
    static constexpr const char* kOutboxNotMade = "The Outbox, where mail is kept, could not be made.";
    static constexpr const char* kMailNotWritten = "The mail could not be kept in the Outbox.";

    MailComposeViewController();
    std::string className() const override { return "MailComposeViewController"; }

    // True unless turned off; the composer is only offered where mail can leave.
    static bool canSendMail();
    static void setCanSendMail(bool canSend);

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return m_delegate.lock(); }

    void setToRecipients(std::vector<std::string> recipients);
    void setCcRecipients(std::vector<std::string> recipients);
    void setSubject(std::string subject);
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(Bytes data, std::string mimeType, std::string fileName);
    const MailMessage& message() const { return *m_message; }

    // The person's choices. Each answers the delegate once; later presses are ignored.
    void send();
    void saveDraft();
    void cancel();

    // The sheet that Cancel shows: "Delete Draft", "Save Draft", and "Cancel" to go on writing.
    static constexpr const char* kDeleteDraftTitle = "Delete Draft";
    static constexpr const char* kSaveDraftTitle = "Save Draft";
    const std::shared_ptr<ui::ActionSheet>& cancelSheet() const { return m_cancelSheet; }
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;

    // Where the last send or save put the message.
    const std::optional<std::filesystem::path>& writtenFile() const { return m_writtenFile; }

    void loadView() override;

private:
    std::shared_ptr<MailComposeView> composeView();
    void takeFields();
    void showCancelSheet();
    void writeInto(const std::filesystem::path& folder, MailComposeResult success);
    void answer(MailComposeResult result, std::optional<foundation::Error> error);

    std::shared_ptr<MailMessage> m_message = std::make_shared<MailMessage>();
    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::optional<std::filesystem::path> m_writtenFile;
    std::shared_ptr<ui::ActionSheet> m_cancelSheet;
    bool m_answered = false;
};

}  // namespace platform::media
