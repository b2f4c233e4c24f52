#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/MailMessage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace platform::media {

// The composer's screen: a bar with Cancel, the title and Send; the To, Cc and Subject fields; the
// attachments by name and size (never their bytes); and the body, all of which the person may edit.
class MailComposeView : public ui::View {
public:
    // Made whole: a view can take its subviews only once something owns it.
    static std::shared_ptr<MailComposeView> create(ui::Rect frame = {0, 0, 320, 460});
    explicit MailComposeView(ui::Rect frame) : View(frame) {}
    std::string kind() const override { return "MailComposer"; }

    // Shows the message's recipients, subject, body and attachments in the fields.
    void show(const MailMessage& message);
    // Puts what the fields now say into `message`; its attachments stay as they are.
    void takeInto(MailMessage& message) const;

    const std::shared_ptr<ui::Button>& cancelButton() const { return m_cancel; }
    const std::shared_ptr<ui::Button>& sendButton() const { return m_send; }
    const std::shared_ptr<ui::TextField>& toField() const { return m_to; }
    const std::shared_ptr<ui::TextField>& ccField() const { return m_cc; }
    const std::shared_ptr<ui::TextField>& subjectField() const { return m_subject; }
    const std::shared_ptr<ui::TextField>& bodyField() const { return m_body; }
    const std::vector<std::shared_ptr<ui::Label>>& attachmentLabels() const { return m_attachments; }

private:
    void build();
    std::shared_ptr<ui::TextField> addRow(const std::string& name, double y);

    std::shared_ptr<ui::Button> m_cancel;
    std::shared_ptr<ui::Button> m_send;
    std::shared_ptr<ui::Label> m_title;
    std::shared_ptr<ui::TextField> m_to;
    std::shared_ptr<ui::TextField> m_cc;
    std::shared_ptr<ui::TextField> m_subject;
    std::shared_ptr<ui::TextField> m_body;
    std::vector<std::shared_ptr<ui::Label>> m_attachments;
    bool m_isHtml = false;
};

}  // namespace platform::media
