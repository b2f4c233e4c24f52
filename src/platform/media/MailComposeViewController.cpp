#include "platform/media/MailComposeViewController.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MailComposeView.h"
#include "platform/media/NewFileWriter.h"

namespace platform::media {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::RunLoop;

namespace {

std::atomic<bool>& canSendSetting() {
    static std::atomic<bool> canSend{true};
    return canSend;
}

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
    std::snprintf(text, sizeof text, "=_velt_%08x%08x%08x", device(), device(), device());
    return text;
}

}  // namespace

MailComposeViewController::MailComposeViewController() { setTitle("New Message"); }

void MailComposeViewController::loadView() { setView(std::make_shared<MailComposeView>(m_message)); }

bool MailComposeViewController::canSendMail() { return canSendSetting(); }

void MailComposeViewController::setCanSendMail(bool canSend) { canSendSetting() = canSend; }

void MailComposeViewController::send() {
    writeInto(foundation::AppHome::current().outbox(), MailComposeResult::Sent);
}

void MailComposeViewController::saveDraft() {
    writeInto(foundation::AppHome::current().outbox() / kDraftsFolder, MailComposeResult::Saved);
}

void MailComposeViewController::cancel() {
    if (m_answered) return;
    answer(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::writeInto(const fs::path& folder, MailComposeResult success) {
    if (m_answered) return;
    if (!canSendMail()) {
        answer(MailComposeResult::Failed, Error{kErrorDomain, 1, "Mail is not set up on this device."});
        return;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        answer(MailComposeResult::Failed, Error{kErrorDomain, ec.value(), "Cannot create " + folder.string()});
        return;
    }
    const foundation::WallTime now = RunLoop::main().clock().now();
    const std::string text = m_message->render(now, makeBoundary());
    const std::string stamp = timestamp(now);
    auto written = NewFileWriter::write(
        folder, [&stamp](int n) { return stamp + "-" + std::to_string(n) + ".eml"; },
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!written) {
        answer(MailComposeResult::Failed, written.error());
        return;
    }
    m_writtenFile = written.value();
    answer(success, std::nullopt);
}

void MailComposeViewController::answer(MailComposeResult result, std::optional<Error> error) {
    m_answered = true;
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
