#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "MimeParser.h"
#include "platform/media/MailComposeViewController.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::media::MailComposeResult;
using platform::media::MailComposeViewController;
using platform::media::MailComposeViewControllerDelegate;
using namespace velt::testing;

struct Answer {
    MailComposeViewController* controller;
    MailComposeResult result;
    std::optional<Error> error;
};

class DelegateSpy : public MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller, MailComposeResult result,
                                                  const std::optional<Error>& error) override {
        answers.push_back({&controller, result, error});
    }
    std::vector<Answer> answers;
};

class MailComposeViewControllerTest : public ::testing::Test {
protected:
    ~MailComposeViewControllerTest() override { MailComposeViewController::setCanSendMail(true); }

    std::shared_ptr<MailComposeViewController> composer() {
        auto controller = std::make_shared<MailComposeViewController>();
        controller->setMailComposeDelegate(spy);
        return controller;
    }

    std::vector<fs::path> filesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        if (!fs::exists(folder)) return files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TestEnvironment env;
    std::shared_ptr<DelegateSpy> spy = std::make_shared<DelegateSpy>();
};

TEST_F(MailComposeViewControllerTest, SendWritesParsableMessageToOutboxThenAnswersSent) {
    std::vector<std::uint8_t> audio(3000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 3));
    auto mail = composer();
    mail->setToRecipients({"support@example.com"});
    mail->setSubject(" ");
    mail->setMessageBody("Download file:a.caf\nhttps://example.com/s/a", false);
    mail->addAttachmentData(audio, "audio/x-caf", "a.caf");

    nlohmann::json described;
    mail->view()->describe(described);
    EXPECT_EQ(mail->view()->kind(), "MailComposer");
    EXPECT_EQ(described.at("to"), nlohmann::json::array({"support@example.com"}));
    EXPECT_EQ(described.at("attachments"),
              nlohmann::json::parse(R"([{"fileName": "a.caf", "mimeType": "audio/x-caf", "size": 3000}])"));

    mail->send();
    EXPECT_TRUE(spy->answers.empty()) << "the delegate hears the result on a later turn";
    env.runUntilIdle();

    ASSERT_EQ(spy->answers.size(), 1u);
    EXPECT_EQ(spy->answers[0].controller, mail.get());
    EXPECT_EQ(spy->answers[0].result, MailComposeResult::Sent);
    EXPECT_FALSE(spy->answers[0].error);

    const auto files = filesIn(env.home().outbox());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "20260101T000000Z-1.eml");
    ASSERT_EQ(mail->writtenFile(), files[0]);

    std::string problem;
    auto mime = parseMime(contents(files[0]), &problem);
    ASSERT_TRUE(mime) << problem;
    EXPECT_EQ(mime->headers.at("to"), "support@example.com");
    EXPECT_EQ(mime->headers.at("subject"), "");
    ASSERT_EQ(mime->parts.size(), 2u);
    EXPECT_EQ(std::string(mime->parts[0].body.begin(), mime->parts[0].body.end()),
              "Download file:a.caf\nhttps://example.com/s/a");
    EXPECT_EQ(mime->parts[1].headers.at("content-type"), "audio/x-caf");
    EXPECT_EQ(headerParameter(mime->parts[1].headers.at("content-disposition"), "filename"), "a.caf");
    EXPECT_EQ(mime->parts[1].body, audio);

    auto second = composer();
    second->send();
    env.runUntilIdle();
    EXPECT_EQ(filesIn(env.home().outbox()).back().filename(), "20260101T000000Z-2.eml");
}

TEST_F(MailComposeViewControllerTest, CancelSaveAndUnavailableMailAnswerTheirResults) {
    struct Case {
        const char* name;
        bool canSend;
        void (MailComposeViewController::*press)();
        MailComposeResult expected;
        bool expectError;
        int outboxFiles;
        int draftFiles;
    };
    const std::vector<Case> cases = {
        {"cancel", true, &MailComposeViewController::cancel, MailComposeResult::Cancelled, false, 0, 0},
        {"save", true, &MailComposeViewController::saveDraft, MailComposeResult::Saved, false, 0, 1},
        {"send without mail", false, &MailComposeViewController::send, MailComposeResult::Failed, true, 0, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(env.home().outbox());
        spy->answers.clear();
        MailComposeViewController::setCanSendMail(c.canSend);
        EXPECT_EQ(MailComposeViewController::canSendMail(), c.canSend) << c.name;

        auto mail = composer();
        mail->setMessageBody("x", false);
        (mail.get()->*c.press)();
        (mail.get()->*c.press)();
        env.runUntilIdle();

        ASSERT_EQ(spy->answers.size(), 1u) << c.name << ": answered once, however often pressed";
        EXPECT_EQ(spy->answers[0].result, c.expected) << c.name;
        EXPECT_EQ(spy->answers[0].error.has_value(), c.expectError) << c.name;
        if (c.expectError) {
            EXPECT_FALSE(spy->answers[0].error->message.empty()) << c.name;
        }
        EXPECT_EQ(filesIn(env.home().outbox()).size(), static_cast<std::size_t>(c.outboxFiles)) << c.name;
        EXPECT_EQ(filesIn(env.home().outbox() / MailComposeViewController::kDraftsFolder).size(),
                  static_cast<std::size_t>(c.draftFiles))
            << c.name;
    }
}

TEST_F(MailComposeViewControllerTest, UnwritableOutboxAnswersFailedWithTheError) {
    fs::remove_all(env.home().outbox());
    std::ofstream(env.home().outbox()) << "a file where the folder should be";
    auto mail = composer();
    mail->send();
    env.runUntilIdle();
    ASSERT_EQ(spy->answers.size(), 1u);
    EXPECT_EQ(spy->answers[0].result, MailComposeResult::Failed);
    ASSERT_TRUE(spy->answers[0].error);
    EXPECT_FALSE(mail->writtenFile());
}

}  // namespace
