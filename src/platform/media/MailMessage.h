#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/ImageCodec.h"

namespace platform::media {

struct MailAttachment {
    Bytes data;
    std::string mimeType;
    std::string fileName;
};

// A message as RFC 5322 text with a MIME multipart/mixed body: the text part first, then each
// attachment in base64. Texts that came from outside never break the header structure.
class MailMessage {
public:
    static constexpr const char* kSender = "Velt Files <velt-files@localhost>";

    void setToRecipients(std::vector<std::string> recipients) { m_to = std::move(recipients); }
    void setCcRecipients(std::vector<std::string> recipients) { m_cc = std::move(recipients); }
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    void setBody(std::string body, bool isHtml) {
        m_body = std::move(body);
        m_isHtml = isHtml;
    }
    void addAttachment(MailAttachment attachment) { m_attachments.push_back(std::move(attachment)); }

    const std::vector<std::string>& toRecipients() const { return m_to; }
    const std::vector<std::string>& ccRecipients() const { return m_cc; }
    const std::string& subject() const { return m_subject; }
    const std::string& body() const { return m_body; }
    bool isHtml() const { return m_isHtml; }
    const std::vector<MailAttachment>& attachments() const { return m_attachments; }

    // `boundary` must not occur in the content; base64 and the quoted body never contain "=_".
    std::string render(foundation::WallTime date, const std::string& boundary) const;

    static std::string base64(std::span<const std::uint8_t> data);

private:
    std::vector<std::string> m_to;
    std::vector<std::string> m_cc;
    std::string m_subject;
    std::string m_body;
    bool m_isHtml = false;
    std::vector<MailAttachment> m_attachments;
};

}  // namespace platform::media
