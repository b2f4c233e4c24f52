#pragma once

#include <memory>

#include "platform/media/MailMessage.h"
#include "platform/ui/View.h"

namespace platform::media {

// The composer's screen as the page draws it: recipients, subject, body and the attachments' names,
// types and sizes (never their bytes).
class MailComposeView : public ui::View {
public:
    explicit MailComposeView(std::shared_ptr<const MailMessage> message) : m_message(std::move(message)) {}
    std::string kind() const override { return "MailComposer"; }

    void describe(nlohmann::json& out) const override;

private:
    std::shared_ptr<const MailMessage> m_message;
};

}  // namespace platform::media
