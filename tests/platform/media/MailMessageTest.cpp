/*
 * Renders mail messages to text and reads them back with the small MIME parser, so the checks are
 * on headers and decoded parts, not on raw layout. The date and the boundary are passed in as
 * constants, which makes the output repeatable. The cases cover plain and HTML bodies, binary
 * attachments, header values with line breaks or non-ASCII letters, and the base64 encoder by
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MimeParser.h"
#include "platform/media/MailMessage.h"

namespace {

using platform::media::MailAttachment;
using platform::media::MailMessage;
using namespace velt::testing;

// The underscore is not in the base64 alphabet, so an encoded body cannot contain this boundary.
constexpr const char* kBoundary = "=_velt_test";
const platform::foundation::WallTime kDate{std::chrono::seconds(1767225600)};  // 2026-01-01 00:00:00 UTC

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If parsing fails,
// the caller gets an empty message, and its next headers.at() throws, which also fails the test.
MimeMessage parsed(const MailMessage& message) {
    std::string problem;
    auto mime = parseMime(message.render(kDate, kBoundary), &problem);
    EXPECT_TRUE(mime) << problem;
    return mime ? *mime : MimeMessage{};
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MailMessageTest, RendersHeadersBodyAndBinaryAttachmentThatParseBack) {
    std::vector<std::uint8_t> binary(1000);
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, so the 1000 bytes
    // include zero, CR and LF.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
    MailMessage message;
    message.setToRecipients({"support@example.com", "second@example.com"});
    message.setSubject("Report");
    message.setBody("Download file:a.txt\nhttps://example.com/a", false);
    message.addAttachment({binary, "audio/x-caf", "a.caf"});

    const MimeMessage mime = parsed(message);
    EXPECT_EQ(mime.headers.at("to"), "support@example.com, second@example.com");
    EXPECT_EQ(mime.headers.at("subject"), "Report");
    EXPECT_EQ(mime.headers.at("date"), "Thu, 01 Jan 2026 00:00:00 +0000");
    EXPECT_EQ(mime.headers.at("mime-version"), "1.0");
    EXPECT_FALSE(mime.headers.at("from").empty());
    ASSERT_EQ(mime.parts.size(), 2u);
    EXPECT_EQ(mime.parts[0].headers.at("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(text(mime.parts[0].body), "Download file:a.txt\nhttps://example.com/a");
    EXPECT_EQ(mime.parts[1].headers.at("content-type"), "audio/x-caf");
    EXPECT_EQ(headerParameter(mime.parts[1].headers.at("content-disposition"), "filename"), "a.caf");
    EXPECT_EQ(mime.parts[1].body, binary);
}

TEST(MailMessageTest, BodyOnlyMessageHasNoRecipientsHeaderAndHtmlType) {
    MailMessage message;
    message.setBody("<b>hi</b>", true);
    const MimeMessage mime = parsed(message);
    // With no recipients the header is left out entirely instead of being written empty.
    EXPECT_EQ(mime.headers.count("to"), 0u);
    ASSERT_EQ(mime.parts.size(), 1u);
    EXPECT_EQ(mime.parts[0].headers.at("content-type"), "text/html; charset=UTF-8");
    EXPECT_EQ(text(mime.parts[0].body), "<b>hi</b>");
}

TEST(MailMessageTest, OutsideTextCannotAddHeadersOrBreakParameters) {
    struct Case {
        std::string subject, recipient, fileName, mimeType;
        std::string expectedSubject, expectedFileHeaderPart, expectedType;
    };
    // In the first row CR and LF each become a space, so the encoded subject decodes to "Hi", two
    // spaces and the rest on one line. The quote in the file name is written as %22, and a type
    // containing a line break is replaced by the general binary type. In the second row ü is the
    // UTF-8 bytes C3 BC, hence %C3%BC in the file name.
    const std::vector<Case> cases = {
        {"Hi\r\nBcc: evil@example.com", "a@example.com\r\nBcc: evil@example.com", "x\".txt", "text/plain\r\nX: y",
         "=?UTF-8?B?SGkgIEJjYzogZXZpbEBleGFtcGxlLmNvbQ==?=", "filename*=UTF-8''x%22.txt", "application/octet-stream"},
        {"Grüße", "b@example.com", "Grüße.txt", "image/png", "=?UTF-8?B?R3LDvMOfZQ==?=",
         "filename*=UTF-8''Gr%C3%BC%C3%9Fe.txt", "image/png"},
    };
    for (const Case& c : cases) {
        MailMessage message;
        message.setSubject(c.subject);
        message.setToRecipients({c.recipient});
        message.addAttachment({{1, 2, 3}, c.mimeType, c.fileName});
        const MimeMessage mime = parsed(message);
        EXPECT_EQ(mime.headers.count("bcc"), 0u) << c.subject;
        EXPECT_EQ(mime.headers.at("subject"), c.expectedSubject);
        EXPECT_EQ(mime.headers.at("to").find("\r"), std::string::npos);
        ASSERT_EQ(mime.parts.size(), 2u);
        EXPECT_NE(mime.parts[1].headers.at("content-disposition").find(c.expectedFileHeaderPart), std::string::npos)
            << mime.parts[1].headers.at("content-disposition");
        EXPECT_EQ(mime.parts[1].headers.at("content-type"), c.expectedType);
        EXPECT_EQ(mime.parts[1].headers.count("x"), 0u);
    }
}

TEST(MailMessageTest, Base64MatchesKnownVectors) {
    // The inputs cover the padding cases: one byte over a group of three gives two equals signs,
    // two bytes give one, and full groups give none.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(MailMessage::base64({reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}), encoded);
    }
}

}  // namespace
