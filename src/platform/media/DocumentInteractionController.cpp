/*
 * Runs the "open in" menu of one file through a process-wide handler. Presenting hands the file
 * over; the handler's answer and dismissMenu both post to the main loop, where finish closes the
 * menu and tells the delegate.
 */
#include "platform/media/DocumentInteractionController.h"


#include "platform/foundation/RunLoop.h"

namespace platform::media {

using foundation::RunLoop;

namespace {
DocumentInteractionController::OpenInHandler& openInHandler() {
    static DocumentInteractionController::OpenInHandler handler;
    return handler;
}
}  // namespace

DocumentInteractionController::DocumentInteractionController(std::filesystem::path file) : m_file(std::move(file)) {}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    std::filesystem::path file) {
    return std::make_shared<DocumentInteractionController>(std::move(file));
}

// An empty handler switches the feature off: presenting then returns false.
void DocumentInteractionController::setOpenInHandler(OpenInHandler handler) { openInHandler() = std::move(handler); }

bool DocumentInteractionController::hasOpenInHandler() { return static_cast<bool>(openInHandler()); }

bool DocumentInteractionController::presentOpenInMenuFromRect(const ui::Rect& rect, const ui::View&, bool) {
    if (!openInHandler() || m_menuVisible) return false;
    m_anchor = rect;
    // Set before the handler runs, so that a second request is refused while this menu is open.
    m_menuVisible = true;
    // The menu holds its controller until it closes, as the platform's did while on screen.
    auto self = shared_from_this();
    openInHandler()(m_file, [self](OpenInOutcome outcome, const std::string& application) {
        // Posted even if the handler answers at once, so the delegate is not called from inside
        // the presenting call.
        RunLoop::main().post([self, outcome, application] { self->finish(outcome, application); },
                             "open in: answer");
    });
    return true;
}

void DocumentInteractionController::dismissMenu(bool) {
    if (!m_menuVisible) return;
    auto self = shared_from_this();
    RunLoop::main().post([self] { self->finish(OpenInOutcome::Dismissed, {}); }, "open in: dismiss");
}

void DocumentInteractionController::finish(OpenInOutcome outcome, const std::string& application) {
    // The first ending wins: an answer that arrives after a dismissal has closed the menu is
    // dropped.
    if (!m_menuVisible) return;
    m_menuVisible = false;
    auto target = m_delegate.lock();
    if (!target) return;
    // A sent file gives three calls in order: will begin, did end, dismissed. A closed menu gives
    // only the last.
    if (outcome == OpenInOutcome::Sent) {
        target->documentInteractionControllerWillBeginSendingToApplication(*this, application);
        target->documentInteractionControllerDidEndSendingToApplication(*this, application);
    }
    target->documentInteractionControllerDidDismissOpenInMenu(*this);
}

}  // namespace platform::media
