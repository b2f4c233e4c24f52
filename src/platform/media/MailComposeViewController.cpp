/*
 * Carries one mail from its first field to a single answer for the delegate. The setters fill
 * m_message and, once a view is loaded, show it in the fields; send() and saveDraft() read the
 * fields back and pass on to writeInto(), which renders the message and stores it as a new .eml
 * file. Cancelling, success and failure all end in answer(), which sets m_answered, the flag that
 * turns later choices into no-ops. The delegate is called from a task posted to the main run loop,
 * not from inside the button press.
 */
#include "platform/media/MailComposeViewController.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MailComposeView.h"
#include "platform/media/NewFileWriter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"

namespace platform::media {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::RunLoop;

namespace {

// One setting for the whole process, made on first use and true until changed; being atomic, it
// can be read and set from different threads.
std::atomic<bool>& canSendSetting() {
    static std::atomic<bool> canSend{true};
    return canSend;
}

// Gives the UTC time to the second, so 09:05:07 ends the text with "T090507Z". Fractions are
// dropped, so two messages in one second get the same stamp and writeInto() has to number them.
std::string timestamp(foundation::WallTime now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Random, so that no attachment can be crafted to contain it; "=_" never occurs in base64 lines.
std::string makeBoundary() {
    std::random_device device;
    char text[48];
    // Seven fixed characters and three groups of eight hex digits make 31, which fits the buffer
    // with its closing zero.
    std::snprintf(text, sizeof text, "=_velt_%08x%08x%08x", device(), device(), device());
    return text;
}

}  // namespace

MailComposeViewController::MailComposeViewController() { setTitle("New Message"); }

void MailComposeViewController::loadView() {
    auto shown = MailComposeView::create();
    // Setters called before this point found no view to refresh, so what they stored reaches the
    // fields here.
    shown->show(*m_message);
    // The view is the controller's own, so its buttons may refer to the controller directly.
    shown->cancelButton()->addTarget(ui::control_event::kTouchUpInside, [this](ui::Control&) { showCancelSheet(); }, this);
    shown->sendButton()->addTarget(ui::control_event::kTouchUpInside, [this](ui::Control&) { send(); }, this);
    setView(shown);
}

std::shared_ptr<MailComposeView> MailComposeViewController::composeView() {
    // The cast holds because loadView() installs a MailComposeView. Null before loading lets the
    // setters and takeFields() work on the message alone.
    return isViewLoaded() ? std::static_pointer_cast<MailComposeView>(view()) : nullptr;
}

// What the code sets before the composer shows, the fields show; once shown, the fields are what counts.
void MailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    m_message->setToRecipients(std::move(recipients));
    if (auto shown = composeView()) shown->show(*m_message);
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> recipients) {
    m_message->setCcRecipients(std::move(recipients));
    if (auto shown = composeView()) shown->show(*m_message);
}

void MailComposeViewController::setSubject(std::string subject) {
    m_message->setSubject(std::move(subject));
    if (auto shown = composeView()) shown->show(*m_message);
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    m_message->setBody(std::move(body), isHTML);
    if (auto shown = composeView()) shown->show(*m_message);
}

void MailComposeViewController::addAttachmentData(Bytes data, std::string mimeType, std::string fileName) {
    m_message->addAttachment({std::move(data), std::move(mimeType), std::move(fileName)});
    if (auto shown = composeView()) shown->show(*m_message);
}

void MailComposeViewController::takeFields() {
    // With no view loaded the message stays as the setters left it, so it can be sent or saved
    // without ever being on screen.
    if (auto shown = composeView()) shown->takeInto(*m_message);
}

void MailComposeViewController::showCancelSheet() {
    // A second press while the sheet is up must not stack another one, and after an answer there
    // is nothing left to choose.
    if (m_answered || (m_cancelSheet && m_cancelSheet->isVisible())) return;
    m_cancelSheet = std::make_shared<ui::ActionSheet>("", sharedAs<MailComposeViewController>(), "Cancel", kDeleteDraftTitle,
                                                      std::vector<std::string>{kSaveDraftTitle});
    // On the iPad the sheet hangs from the button in a popover; a tap beside it goes back to writing.
    const auto& button = composeView()->cancelButton();
    if (ui::Device::current().isPad()) {
        m_cancelSheet->showFromRect(button->bounds(), button, true);
    } else {
        m_cancelSheet->showInView(view());
    }
}

void MailComposeViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // The choice is matched by title, so it does not depend on the order of the buttons. "Cancel"
    // matches neither branch, which leaves the composer open for more writing.
    const std::string choice = sheet.buttonTitleAtIndex(buttonIndex);
    if (choice == kDeleteDraftTitle) cancel();
    else if (choice == kSaveDraftTitle) saveDraft();
}

bool MailComposeViewController::canSendMail() { return canSendSetting(); }

void MailComposeViewController::setCanSendMail(bool canSend) { canSendSetting() = canSend; }

void MailComposeViewController::send() {
    // The fields are read first, so that the recipient check below sees what was typed and not
    // only what the setters gave.
    takeFields();
    // A message to nobody would leave as if sent and reach no one: the person is asked for an address,
    // and the message stays open as it was.
    if (!m_answered && canSendMail() && m_message->toRecipients().empty() && m_message->ccRecipients().empty()) {
        // The alert has no delegate and nothing is answered, so m_answered stays false and Send
        // can be pressed again.
        std::make_shared<ui::AlertView>("No Recipients", "Please enter at least one address in the To: field.",
                                        std::weak_ptr<ui::AlertViewDelegate>(), "OK")
            ->show();
        return;
    }
    // Also reached with no recipients when mail is turned off or an answer was already given:
    // writeInto() answers Failed for the first and does nothing for the second.
    writeInto(foundation::AppHome::current().outbox(), MailComposeResult::Sent);
}

void MailComposeViewController::saveDraft() {
    takeFields();
    // A draft may lack recipients, so there is no check as in send().
    writeInto(foundation::AppHome::current().outbox() / kDraftsFolder, MailComposeResult::Saved);
}

void MailComposeViewController::cancel() {
    if (m_answered) return;
    answer(MailComposeResult::Cancelled, std::nullopt);
}

// `success` is reported only after the file exists. A failure uses up the composer's one answer
// just as success does, so a further send or save on this controller returns at once.
void MailComposeViewController::writeInto(const fs::path& folder, MailComposeResult success) {
    if (m_answered) return;
    if (!canSendMail()) {
        answer(MailComposeResult::Failed, Error{kErrorDomain, 1, "Mail is not set up on this device."});
        return;
    }
    // The words name the Outbox, never this machine's path to it, and keep the cause on a line of its own.
    std::error_code ec;
    // A folder that already exists is no error, and missing parents are made too, so Drafts can be
    // created before the outbox was ever used.
    fs::create_directories(folder, ec);
    if (ec) {
        answer(MailComposeResult::Failed,
               Error{kErrorDomain, ec.value(), std::string(kOutboxNotMade) + "\n" + ec.message(), ec.value()});
        return;
    }
    // One reading of the clock serves both the Date header and the file name, so the two agree.
    const foundation::WallTime now = RunLoop::main().clock().now();
    const std::string text = m_message->render(now, makeBoundary());
    const std::string stamp = timestamp(now);
    // The first name tried ends in "-1.eml"; if that is taken, "-2.eml" follows, and so on.
    auto written = NewFileWriter::write(
        folder, [&stamp](int n) { return stamp + "-" + std::to_string(n) + ".eml"; },
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!written) {
        // A nonzero system code is explained in the system's words; with zero, the writer's own
        // message is used.
        const int code = written.error().systemCode;
        answer(MailComposeResult::Failed,
               Error{kErrorDomain, written.error().code,
                     std::string(kMailNotWritten) + "\n" + (code ? std::strerror(code) : written.error().message), code});
        return;
    }
    m_writtenFile = written.value();
    answer(success, std::nullopt);
}

void MailComposeViewController::answer(MailComposeResult result, std::optional<Error> error) {
    // Set before the alert and the post, so nothing that happens until the delegate is called can
    // produce a second answer.
    m_answered = true;
    if (error) {
        auto alert = std::make_shared<ui::AlertView>("Cannot Send Mail", error->message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
        alert->show();
    }
    // The task holds the controller strongly, so it outlives a dismissal before the call. The
    // delegate is held weakly and is skipped if it has gone; it is copied now, so a later change
    // of delegate does not redirect this answer.
    auto self = sharedAs<MailComposeViewController>();
    std::weak_ptr<MailComposeViewControllerDelegate> delegate = m_delegate;
    RunLoop::main().post(
        [self, delegate, result, error = std::move(error)] {
            auto target = delegate.lock();
            if (self && target) target->mailComposeControllerDidFinishWithResult(*self, result, error);
        },
        "mail composer: answer");
}

}  // namespace platform::media
