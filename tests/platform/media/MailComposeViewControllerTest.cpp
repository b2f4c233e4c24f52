/*
 * Exercises the mail composer from its methods and from its screen. A message is filled in, then
 * sent, saved or cancelled; the loop runs, a spy delegate collects the answer, and the files in
 * the outbox or its drafts folder are parsed back to compare headers and bodies. The spy and the
 * outbox are shared by the composers within one test, so the loops clear both before a new round.
 * Whether mail can be sent is a static switch, which the fixture turns back on afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "MimeParser.h"
#include "platform/foundation/Json.h"
#include "platform/media/MailComposeView.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiDriver.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::media::MailComposeResult;
using platform::media::MailComposeView;
using platform::media::MailComposeViewController;
using platform::media::MailComposeViewControllerDelegate;
using namespace velt::testing;

// The controller pointer is kept only to compare identity; it does not keep the composer alive.
struct Answer {
    MailComposeViewController* controller;
    MailComposeResult result;
    std::optional<Error> error;
};

class ComposerSpy : public MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller, MailComposeResult result,
                                                  const std::optional<Error>& error) override {
        answers.push_back({&controller, result, error});
    }
    std::vector<Answer> answers;
};

class MailComposeViewControllerTest : public ::testing::Test {
protected:
    // The switch is static, so a case that turned sending off must not leave it off for the next
    // test.
    ~MailComposeViewControllerTest() override { MailComposeViewController::setCanSendMail(true); }

    // Makes a fresh composer for one message but always with the same spy, so answers from several
    // composers pile up in one list in the order they finish.
    std::shared_ptr<MailComposeViewController> composer() {
        auto controller = std::make_shared<MailComposeViewController>();
        controller->setMailComposeDelegate(spy);
        return controller;
    }

    // Lists regular files directly inside the folder, so the drafts folder inside the outbox is
    // not counted with the sent messages. A missing folder gives an empty list, which lets callers
    // check for no files without creating it. The result is sorted because directory iteration has
    // no fixed order, and callers use the first or last entry.
    std::vector<fs::path> filesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        if (!fs::exists(folder)) return files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Read in binary so that the CRLF line ends reach the parser as they were written.
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TestEnvironment env;
    std::shared_ptr<ComposerSpy> spy = std::make_shared<ComposerSpy>();
};

TEST_F(MailComposeViewControllerTest, SendWritesParsableMessageToOutboxThenAnswersSent) {
    std::vector<std::uint8_t> audio(3000);
    // The shifted term keeps the 256-byte blocks from being equal: byte 0 is 0, while byte 256 is
    // 0 ^ 32 = 32. A lost or doubled stretch of the attachment would therefore show in the
    // comparison below.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 3));
    auto mail = composer();
    mail->setToRecipients({"support@example.com"});
    // A subject of one space reads back as an empty header value, because the parser trims it.
    mail->setSubject(" ");
    mail->setMessageBody("Download file:a.caf\nhttps://example.com/s/a", false);
    mail->addAttachmentData(audio, "audio/x-caf", "a.caf");

    auto shown = std::dynamic_pointer_cast<MailComposeView>(mail->view());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind(), "MailComposer");
    EXPECT_EQ(shown->toField()->text(), "support@example.com");
    ASSERT_EQ(shown->attachmentLabels().size(), 1u);
    // 3000 bytes are shown as 3 KB, so the label carries a rounded size.
    EXPECT_EQ(shown->attachmentLabels()[0]->text(), "Attachment: a.caf (3 KB)");

    mail->send();
    EXPECT_TRUE(spy->answers.empty()) << "the delegate hears the result on a later turn";
    env.runUntilIdle();

    ASSERT_EQ(spy->answers.size(), 1u);
    EXPECT_EQ(spy->answers[0].controller, mail.get());
    EXPECT_EQ(spy->answers[0].result, MailComposeResult::Sent);
    EXPECT_FALSE(spy->answers[0].error);

    const auto files = filesIn(env.home().outbox());
    ASSERT_EQ(files.size(), 1u);
    // The name is a UTC time followed by a counter. The second message below gets the same time,
    // and only the counter, now 2, keeps it from replacing the first.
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
    second->setToRecipients({"support@example.com"});
    second->send();
    env.runUntilIdle();
    // The list is sorted by name, so the last entry is the one with the higher counter.
    EXPECT_EQ(filesIn(env.home().outbox()).back().filename(), "20260101T000000Z-2.eml");
}

TEST_F(MailComposeViewControllerTest, CancelSaveAndUnavailableMailAnswerTheirResults) {
    struct Case {
        const char* name;
        bool canSend;
        // A pointer to the member function to press, so the three ways of finishing share one loop
        // body.
        void (MailComposeViewController::*press)();
        MailComposeResult expected;
        bool expectError;
        int outboxFiles;
        int draftFiles;
    };
    // The last row sets no recipients either, yet it must answer Failed: with mail switched off,
    // send does not stop to ask for an address.
    const std::vector<Case> cases = {
        {"cancel", true, &MailComposeViewController::cancel, MailComposeResult::Cancelled, false, 0, 0},
        {"save", true, &MailComposeViewController::saveDraft, MailComposeResult::Saved, false, 0, 1},
        {"send without mail", false, &MailComposeViewController::send, MailComposeResult::Failed, true, 0, 0},
    };
    for (const Case& c : cases) {
        // The drafts folder lies inside the outbox, so this clears both and the file counts start
        // at zero for each row.
        fs::remove_all(env.home().outbox());
        spy->answers.clear();
        MailComposeViewController::setCanSendMail(c.canSend);
        EXPECT_EQ(MailComposeViewController::canSendMail(), c.canSend) << c.name;

        auto mail = composer();
        // The button is pressed twice before the loop runs, so the second press comes while the
        // first answer is still on its way. Only one answer and at most one file may result.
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
        // A saved draft counts as zero here and one below, since files in subfolders are not
        // listed.
        EXPECT_EQ(filesIn(env.home().outbox()).size(), static_cast<std::size_t>(c.outboxFiles)) << c.name;
        EXPECT_EQ(filesIn(env.home().outbox() / MailComposeViewController::kDraftsFolder).size(),
                  static_cast<std::size_t>(c.draftFiles))
            << c.name;
    }
}

TEST_F(MailComposeViewControllerTest, UnwritableOutboxAnswersFailedWithTheError) {
    fs::remove_all(env.home().outbox());
    // A plain file takes the folder's path, so the outbox cannot be created. The temporary stream
    // closes at the end of the statement, which puts the file on disk before send is called.
    std::ofstream(env.home().outbox()) << "a file where the folder should be";
    auto mail = composer();
    mail->setToRecipients({"support@example.com"});
    mail->send();
    env.runUntilIdle();
    ASSERT_EQ(spy->answers.size(), 1u);
    EXPECT_EQ(spy->answers[0].result, MailComposeResult::Failed);
    ASSERT_TRUE(spy->answers[0].error);
    const std::string words = spy->answers[0].error->message;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message opens with the fixed sentence on a line of its own.
    EXPECT_EQ(words.rfind(std::string(MailComposeViewController::kOutboxNotMade) + "\n", 0), 0u) << words;
    // The text is meant for the person, so it must not show where the home folder lies on disk.
    EXPECT_EQ(words.find(env.home().root().string()), std::string::npos) << words;
    EXPECT_FALSE(mail->writtenFile());
}

// The person's way through the composer's screen, as the page drives it: the fields show the message,
// Cancel offers to delete or save it (or to go on writing, by the sheet's Cancel or, on the iPad, a
// tap beside its popover), and Save Draft and Send take what the fields say.
TEST_F(MailComposeViewControllerTest, TheScreenTakesWhatTheFieldsSayAndCancelOffersDeleteOrSave) {
    namespace ui = platform::ui;
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "iPad" : "iPhone");
        fs::remove_all(env.home().outbox());
        spy->answers.clear();
        // The profile comes before the reset and the new window, so that the whole round runs on
        // one kind of device.
        ui::Device::setProfile(pad ? ui::DeviceProfile::iPad() : ui::DeviceProfile::iPhone());
        ui::Application::reset();
        auto window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::testing::UiDriver driver(window);
        std::string problem;
        // Taps the field first, as a person would, then types into it by its object id. A failed
        // ASSERT inside leaves only this lambda, not the test, so a failure here can be followed
        // by others further down.
        const auto type = [&](const std::shared_ptr<ui::TextField>& field, const std::string& text) {
            ui::Action action{ui::Action::Kind::TypeText, field->objectId()};
            action.text = text;
            ASSERT_TRUE(driver.tapView(field));
            ASSERT_TRUE(ui::applyAction(*window, action));
        };

        auto draft = composer();
        draft->setToRecipients({"support@example.com"});
        draft->setSubject(" ");
        window->addSubview(draft->view());
        auto shown = std::static_pointer_cast<MailComposeView>(draft->view());
        ASSERT_TRUE(driver.tapView(shown->cancelButton()));
        ASSERT_TRUE(draft->cancelSheet() && draft->cancelSheet()->isVisible());
        // The sheet sits in a popover on the iPad alone, which decides how it is dismissed next.
        EXPECT_EQ(draft->cancelSheet()->isInPopover(), pad);
        if (pad) {
            ASSERT_TRUE(driver.tapOutsidePopover());
        } else {
            ASSERT_TRUE(driver.chooseActionSheetButton("Cancel"));
        }
        EXPECT_TRUE(spy->answers.empty()) << "back to writing";
        type(shown->ccField(), "me@example.com, ");
        type(shown->subjectField(), "It stopped");
        type(shown->bodyField(), "After the second tap.");
        ASSERT_TRUE(driver.tapView(shown->cancelButton()));
        ASSERT_TRUE(driver.chooseActionSheetButton(MailComposeViewController::kSaveDraftTitle));
        // There is no separate run of the loop here; the answer is expected to be in by the time
        // the driver's call returns.
        ASSERT_EQ(spy->answers.size(), 1u);
        EXPECT_EQ(spy->answers[0].result, MailComposeResult::Saved);
        const auto drafts = filesIn(env.home().outbox() / MailComposeViewController::kDraftsFolder);
        ASSERT_EQ(drafts.size(), 1u);
        auto saved = parseMime(contents(drafts[0]), &problem);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->headers.at("cc"), "me@example.com");
        EXPECT_EQ(saved->headers.at("subject"), "It stopped");
        EXPECT_EQ(std::string(saved->parts[0].body.begin(), saved->parts[0].body.end()), "After the second tap.");
        // The finished composer is taken off the window so that the driver's next taps meet only
        // the new one.
        shown->removeFromSuperview();

        auto dropped = composer();
        window->addSubview(dropped->view());
        ASSERT_TRUE(driver.tapView(std::static_pointer_cast<MailComposeView>(dropped->view())->cancelButton()));
        ASSERT_TRUE(driver.chooseActionSheetButton(MailComposeViewController::kDeleteDraftTitle));
        // The spy is not cleared between the three composers of a round, so the counts go 1, 2, 3
        // and the newest answer is the last.
        ASSERT_EQ(spy->answers.size(), 2u);
        EXPECT_EQ(spy->answers[1].result, MailComposeResult::Cancelled);
        dropped->view()->removeFromSuperview();

        auto mail = composer();
        window->addSubview(mail->view());
        // A semicolon separates addresses as well as a comma does; the header written below joins
        // them with a comma and a space.
        type(std::static_pointer_cast<MailComposeView>(mail->view())->toField(), "a@example.com; b@example.com");
        ASSERT_TRUE(driver.tapView(std::static_pointer_cast<MailComposeView>(mail->view())->sendButton()));
        ASSERT_EQ(spy->answers.size(), 3u);
        EXPECT_EQ(spy->answers[2].result, MailComposeResult::Sent);
        auto sent = parseMime(contents(*mail->writtenFile()), &problem);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->headers.at("to"), "a@example.com, b@example.com");
        // The draft saved earlier in this round is still in its subfolder, so the one file counted
        // here is the sent message.
        EXPECT_EQ(filesIn(env.home().outbox()).size(), 1u);
        ui::Application::reset();
    }
}

// Send with nobody in To: or Cc: says so and keeps the message open, unanswered and unwritten; with an
// address typed in, the same message goes.
TEST_F(MailComposeViewControllerTest, SendWithoutAnAddressAsksForOneAndKeepsTheMessage) {
    namespace ui = platform::ui;
    ui::Application::reset();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    ui::testing::UiDriver driver(window);
    auto mail = composer();
    mail->setMessageBody("the body", false);
    // No recipients were set, so this first send should end in an alert instead of an answer.
    mail->send();
    env.runUntilIdle();
    const auto asked = driver.visibleAlert();
    ASSERT_TRUE(asked) << "the empty To: field was not said";
    EXPECT_EQ(asked->title, "No Recipients");
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_TRUE(spy->answers.empty());
    EXPECT_TRUE(filesIn(env.home().outbox()).empty());
    auto shown = std::dynamic_pointer_cast<MailComposeView>(mail->view());
    ASSERT_TRUE(shown);
    // The address goes into the field and not through setToRecipients, so the second send passes
    // only if it reads the screen again.
    shown->toField()->setText("friend@example.com");
    mail->send();
    env.runUntilIdle();
    ASSERT_EQ(spy->answers.size(), 1u);
    EXPECT_EQ(spy->answers[0].result, MailComposeResult::Sent);
    ASSERT_EQ(filesIn(env.home().outbox()).size(), 1u);
    EXPECT_NE(contents(filesIn(env.home().outbox())[0]).find("friend@example.com"), std::string::npos);
    ui::Application::reset();
}

}  // namespace
