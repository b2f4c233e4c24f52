#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/MailMessage.h"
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

// The mail composer. Nothing leaves the machine: "send" writes the message as an RFC 5322 file into
// the outbox of the application home, which the page offers as a download, and "save" writes it to
// the outbox's Drafts folder. The delegate hears the result on the next loop turn and dismisses the
// composer itself, as with the platform's composer.
class MailComposeViewController : public ui::ViewController {
public:
    static constexpr const char* kErrorDomain = "MailCompose";
    static constexpr const char* kDraftsFolder = "Drafts";

    MailComposeViewController();
    std::string className() const override { return "MailComposeViewController"; }

    // True unless turned off; the composer is only offered where mail can leave.
    static bool canSendMail();
    static void setCanSendMail(bool canSend);

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return m_delegate.lock(); }

    void setToRecipients(std::vector<std::string> recipients) { m_message->setToRecipients(std::move(recipients)); }
    void setSubject(std::string subject) { m_message->setSubject(std::move(subject)); }
    void setMessageBody(std::string body, bool isHTML) { m_message->setBody(std::move(body), isHTML); }
    void addAttachmentData(Bytes data, std::string mimeType, std::string fileName) {
        m_message->addAttachment({std::move(data), std::move(mimeType), std::move(fileName)});
    }
    const MailMessage& message() const { return *m_message; }

    // The person's choices. Each answers the delegate once; later presses are ignored.
    void send();
    void saveDraft();
    void cancel();

    // Where the last send or save put the message.
    const std::optional<std::filesystem::path>& writtenFile() const { return m_writtenFile; }

    void loadView() override;

private:
    void writeInto(const std::filesystem::path& folder, MailComposeResult success);
    void answer(MailComposeResult result, std::optional<foundation::Error> error);

    std::shared_ptr<MailMessage> m_message = std::make_shared<MailMessage>();
    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::optional<std::filesystem::path> m_writtenFile;
    bool m_answered = false;
};

}  // namespace platform::media
