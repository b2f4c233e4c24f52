#include "platform/media/MailComposeView.h"

#include <nlohmann/json.hpp>

namespace platform::media {

void MailComposeView::describe(nlohmann::json& out) const {
    ui::View::describe(out);
    out["to"] = m_message->toRecipients();
    out["subject"] = m_message->subject();
    out["body"] = m_message->body();
    out["isHTML"] = m_message->isHtml();
    nlohmann::json attachments = nlohmann::json::array();
    for (const MailAttachment& attachment : m_message->attachments()) {
        attachments.push_back(
            {{"fileName", attachment.fileName}, {"mimeType", attachment.mimeType}, {"size", attachment.data.size()}});
    }
    out["attachments"] = std::move(attachments);
}

}  // namespace platform::media
