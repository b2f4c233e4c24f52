/*
 * Turns a message into RFC 5322 text. render() writes the headers, then a multipart body in which
 * the text and each attachment are base64 lines set off by the boundary. Before a subject,
 * address, file name or MIME type is written, its helper cleans or encodes it, so that a line
 * break inside it cannot start a new header. Rendering leaves the message unchanged, so it can be
 * repeated with another date or boundary.
 */
#include "platform/media/MailMessage.h"

#include <cctype>
#include <ctime>
#include <sstream>

namespace platform::media {

namespace {

constexpr const char* kCrlf = "\r\n";

// Plain means space through tilde. A tab, a line break or any byte of a multi-byte UTF-8 character
// fails; empty text passes.
bool isPlainHeaderText(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// A header value that came from outside: line breaks would let it add headers of its own, and
// non-ASCII text must travel as an encoded word.
std::string headerText(const std::string& text) {
    if (isPlainHeaderText(text)) return text;
    std::string clean;
    // Breaks are replaced before encoding, since a reader would otherwise decode them back into
    // the value. A CR LF pair becomes two spaces.
    for (char c : text) clean += (c == '\r' || c == '\n') ? ' ' : c;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(clean.data());
    return "=?UTF-8?B?" + MailMessage::base64({bytes, clean.size()}) + "?=";
}

// Commas go as well as line breaks, because render() separates addresses with ", " and one entry
// must not turn into two: "ann,bob" becomes "annbob".
std::string addressText(const std::string& address) {
    std::string clean;
    for (char c : address) {
        if (c != '\r' && c != '\n' && c != ',') clean += c;
    }
    return clean;
}

// The file name parameter: plain ASCII names as a quoted string, others in the RFC 2231 form.
std::string fileNameParameter(const std::string& name) {
    bool plain = true;
    for (unsigned char c : name) {
        // A quote would end the quoted string early and a backslash would escape the character
        // after it, so either one sends the name to the encoded form.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') plain = false;
    }
    if (plain) return "filename=\"" + name + "\"";
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // High half first, then low: the byte 0xC3 gives 12 and 3, written "%C3". A space in
            // such a name becomes "%20".
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return "filename*=UTF-8''" + encoded;
}

// A type with parameters falls back to the general one, because ';' and '=' are not accepted; so
// does an empty type, which has no slash.
std::string mimeTypeText(const std::string& type) {
    for (unsigned char c : type) {
        if (!(std::isalnum(c) || c == '/' || c == '-' || c == '+' || c == '.')) return "application/octet-stream";
    }
    return type.find('/') == std::string::npos ? "application/octet-stream" : type;
}

// The time is broken down in UTC to match the fixed "+0000". The day and month names follow the C
// locale, whose default gives the English ones mail requires.
std::string dateText(foundation::WallTime date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

void appendBase64Lines(std::ostringstream& out, std::span<const std::uint8_t> data) {
    const std::string encoded = MailMessage::base64(data);
    // MIME allows at most 76 characters on an encoded line. 100 bytes encode to 136 characters,
    // giving lines of 76 and 60; empty data writes no line.
    for (std::size_t i = 0; i < encoded.size(); i += 76) out << encoded.substr(i, 76) << kCrlf;
}

}  // namespace

std::string MailMessage::base64(std::span<const std::uint8_t> data) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        // Three bytes become one 24-bit number, read out as four 6-bit indexes: "Man" gives 19,
        // 22, 5, 46, which is "TWFu".
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < data.size()) {
        // One or two bytes are left, and missing ones count as zero. "M" ends as "TQ==" and "Ma"
        // as "TWE=".
        const unsigned v = (data[i] << 16) | (i + 1 < data.size() ? data[i + 1] << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string MailMessage::render(foundation::WallTime date, const std::string& boundary) const {
    std::ostringstream out;
    out << "From: " << kSender << kCrlf;
    for (const auto& [name, addresses] : {std::pair{"To", &m_to}, std::pair{"Cc", &m_cc}}) {
        // A list with no addresses gets no header line at all.
        if (addresses->empty()) continue;
        out << name << ": ";
        for (std::size_t i = 0; i < addresses->size(); ++i) out << (i ? ", " : "") << addressText((*addresses)[i]);
        out << kCrlf;
    }
    out << "Subject: " << headerText(m_subject) << kCrlf;
    out << "Date: " << dateText(date) << kCrlf;
    out << "MIME-Version: 1.0" << kCrlf;
    out << "Content-Type: multipart/mixed; boundary=\"" << boundary << "\"" << kCrlf;
    // The empty line ends the headers; the sentence after it stands before the first boundary,
    // where MIME readers ignore it.
    out << kCrlf;
    out << "This is a multi-part message in MIME format." << kCrlf;

    out << "--" << boundary << kCrlf;
    out << "Content-Type: " << (m_isHtml ? "text/html" : "text/plain") << "; charset=UTF-8" << kCrlf;
    out << "Content-Transfer-Encoding: base64" << kCrlf << kCrlf;
    appendBase64Lines(out, {reinterpret_cast<const std::uint8_t*>(m_body.data()), m_body.size()});

    for (const MailAttachment& attachment : m_attachments) {
        const std::string name = fileNameParameter(attachment.fileName);
        out << "--" << boundary << kCrlf;
        out << "Content-Type: " << mimeTypeText(attachment.mimeType) << kCrlf;
        out << "Content-Transfer-Encoding: base64" << kCrlf;
        out << "Content-Disposition: attachment; " << name << kCrlf << kCrlf;
        appendBase64Lines(out, attachment.data);
    }
    // The two extra dashes mark the end of the last part, and are needed even when there are no
    // attachments.
    out << "--" << boundary << "--" << kCrlf;
    return out.str();
}

}  // namespace platform::media
