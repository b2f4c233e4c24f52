#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform::media {

class DocumentInteractionController;

class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController&,
                                                                            const std::string& /*application*/) {}
    virtual void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController&,
                                                                         const std::string& /*application*/) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {}
};

// How the "open in" menu ended: a program took the file, or the person closed the menu.
enum class OpenInOutcome { Sent, Dismissed };

// "Open in" for one file. On this machine the only program that can take a file is the page, which
// offers it as a download; that is a process-wide handler. Without one, the menu cannot be shown.
class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    // The handler gets the file and must answer exactly once; it takes its own copy of the file before
    // answering Sent, because the caller may delete it then.
    using Answer = std::function<void(OpenInOutcome outcome, const std::string& application)>;
    using OpenInHandler = std::function<void(const std::filesystem::path& file, Answer answer)>;

    explicit DocumentInteractionController(std::filesystem::path file);
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(std::filesystem::path file);
    static void setOpenInHandler(OpenInHandler handler);
    static bool hasOpenInHandler();

    const std::filesystem::path& url() const { return m_file; }
    void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<DocumentInteractionControllerDelegate> delegate() const { return m_delegate.lock(); }

    // False when no program can take the file; otherwise the menu is shown and the delegate hears
    // how it ended on a later loop turn.
    bool presentOpenInMenuFromRect(const ui::Rect& rect, const ui::View& inView, bool animated);
    bool isMenuVisible() const { return m_menuVisible; }
    // The anchor of the last shown menu.
    const ui::Rect& menuAnchor() const { return m_anchor; }
    // Closes the menu from code; as with the platform, the delegate is still told it was dismissed.
    void dismissMenu(bool animated);

private:
    void finish(OpenInOutcome outcome, const std::string& application);

    std::filesystem::path m_file;
    std::weak_ptr<DocumentInteractionControllerDelegate> m_delegate;
    ui::Rect m_anchor;
    bool m_menuVisible = false;
};

}  // namespace platform::media
