#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/gdrive/GoogleSignIn.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

// The Google Drive sign-in screen, shown modally: it opens the consent page in the person's browser
// when it comes on screen and waits for the loopback redirect, which writes the authorisation to the
// keychain item "VeltFiles: Google Drive" before `finished` hears of it. Client id and secret are the
// configured settings. Its back button is hidden unless the presenter shows it.
class GDriveSignInViewController : public platform::ui::ViewController {
public:
    using Finished = std::function<void(GDriveSignInViewController& signInView,
                                        std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization> auth,
                                        std::optional<platform::foundation::Error> error)>;

    explicit GDriveSignInViewController(Finished finished);
    std::string className() const override { return "GDriveSignInViewController"; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    // Gives up the waiting sign-in without an answer.
    void cancel();

    const std::shared_ptr<platform::ui::Button>& backButton();

private:
    Finished m_finished;
    std::shared_ptr<platform::clouds::gdrive::GoogleSignIn> m_signIn;
    std::shared_ptr<platform::ui::Button> m_backButton;
    std::shared_ptr<platform::ui::Label> m_prompt;
};
