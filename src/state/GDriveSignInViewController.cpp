/*
 * Shows a prompt and a back button while a Google sign-in runs in the browser, and hands its
 * outcome to the presenter's callback. The first appearance creates and starts the sign-in;
 * building the view does not. The screen does not dismiss itself: it passes itself to the
 * callback, which decides what follows.
 */
#include "state/GDriveSignInViewController.h"

#include "state/CloudAccess.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace gdrive = platform::clouds::gdrive;
namespace ui = platform::ui;

GDriveSignInViewController::GDriveSignInViewController(Finished finished) : m_finished(std::move(finished)) {}

void GDriveSignInViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().presentationFrame());
    root->setBackgroundColor(ui::Color::whiteColor());
    m_prompt = std::make_shared<ui::Label>(ui::Rect{20, 80, root->frame().width - 40, 60});
    m_prompt->setText("Sign in to Google Drive in your browser, then come back here.");
    m_prompt->setNumberOfLines(0);
    root->addSubview(m_prompt);
    // This call makes the button if nobody has asked for it yet, so m_backButton is set on the
    // next line.
    backButton()->setFrame({10, 20, 80, 32});
    root->addSubview(m_backButton);
    setView(root);
}

// Made on first request, so a presenter can show or wire the button before the view is loaded.
const std::shared_ptr<ui::Button>& GDriveSignInViewController::backButton() {
    if (!m_backButton) {
        m_backButton = std::make_shared<ui::Button>();
        m_backButton->setTitle("Back");
        m_backButton->setHidden(true);
    }
    return m_backButton;
}

void GDriveSignInViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // A screen can appear more than once; a second appearance must not start another sign-in.
    if (m_signIn) return;
    const auto& settings = platform::net::CloudSettings::current();
    // The screen owns the sign-in, so a strong pointer in its callback could keep both alive for
    // ever.
    std::weak_ptr<GDriveSignInViewController> weak = sharedAs<GDriveSignInViewController>();
    m_signIn = gdrive::GoogleSignIn::create(
        gdrive::kGoogleDriveScope, settings.googleClientId, settings.googleClientSecret,
        CloudAccess::kGoogleDriveKeychainItem,
        [weak](std::shared_ptr<gdrive::GDriveAuthorization> auth, std::optional<platform::foundation::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            if (self->m_finished) self->m_finished(*self, std::move(auth), std::move(error));
        },
        CloudAccess::gdriveEndpoints(), CloudAccess::transport());
    m_signIn->start();
}

void GDriveSignInViewController::cancel() {
    // Before the first appearance there is nothing to cancel.
    if (m_signIn) m_signIn->cancel();
}
