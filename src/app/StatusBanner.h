#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class ProgressView;
class View;
}  // namespace platform::ui

// The transfer status strip: driven only by "SyncingFolderNotification", answering with
// "reloadTableForSubFolders" when work ends; the person's Cancel stops the work it shows, which holds
// it (see StatusBannerHold), and nothing else. The iPhone's belongs to the root container and floats
// over the window; the iPad's sits at the bottom of the storage menu. Both owners hand their views in
// and forward the notification and the button.
class StatusBanner {
public:
    enum class Style { Phone, Pad };

    struct Views {
        std::shared_ptr<platform::ui::View> container;
        // iPhone only; none on the iPad, where the container is the image.
        std::shared_ptr<platform::ui::ImageView> background;
        std::shared_ptr<platform::ui::ActivityIndicatorView> spinner;
        std::shared_ptr<platform::ui::ProgressView> progressBar;
        std::shared_ptr<platform::ui::Label> messageLabel;
        std::shared_ptr<platform::ui::Label> fileSizeLabel;
        std::shared_ptr<platform::ui::Label> doneLabel;
        std::shared_ptr<platform::ui::Button> cancelButton;
    };

    // `cancelOwnRequests` stops the owner's own Dropbox requests (its sync check) on a Cancel during a
    // push sync.
    StatusBanner(Style style, Views views, std::function<void()> cancelOwnRequests);

    // Hides the container and its moving parts, as when the owner's view has loaded.
    void hideAll();
    void syncDialogue(const platform::foundation::Notification& notification);
    // The button's action: "OK" only closes; "Cancel" also clears the transfer size and stops the work
    // shown.
    void cancelPressed();
    // Fades the banner out and stops it taking touches.
    void animateView();
    // Another run has started: a banner telling of a finished one goes as its "OK" would close it; one
    // that is still running stays, since its work goes on and its Cancel still stops it.
    void runStarted();

    const std::string& fileOperationString() const { return m_fileOperationString; }
    const Views& views() const { return m_views; }

private:
    bool showsFinishedRun() const;
    void decodeText(const std::string& text);
    void showWait(const std::string& words);
    // The wait is over: the size line says again what it said beneath the wait.
    void endWait();
    void showProgress(double fraction);
    void fadeIn();
    void fadeOut();
    std::string sizeLine(double total, const std::string& unit, const std::string& whole) const;

    Style m_style;
    Views m_views;
    std::function<void()> m_cancelOwnRequests;
    std::string m_fileOperationString;
    // While the work shown waits on its service: the wait's words on the size line, and what the size
    // line says beneath them (progress of the work's other parts goes on), shown again at the wait's end.
    struct SizeLine {
        std::string text;
        bool hidden = true;
    };
    std::optional<std::string> m_waitWords;
    std::optional<SizeLine> m_lineUnderWait;
};
