#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace platform::ui {

class Application;

// The application's delegate; the shared application keeps it alive for the whole run.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(Application&, const std::map<std::string, std::string>& /*options*/) {
        return true;
    }
    virtual bool applicationHandleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
};

enum class ApplicationState { Active, Inactive, Background };

using BackgroundTaskIdentifier = unsigned long;
constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

constexpr const char* kApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

// The one application object of the process (replaced per test by reset()).
class Application {
public:
    using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

    static Application& shared();
    // A fresh application, delegate, windows and all.
    static void reset();
    // Closes, without answering, the boxes and sheets its windows still show: a shown one holds the
    // screen it answers, which often holds it back, and so would keep both beyond the application's end.
    ~Application();

    // Delegate classes known by name, so the program's entry can name its delegate class.
    static void registerDelegateClass(const std::string& name, DelegateFactory factory);
    // Makes the named delegate, launches, then runs the main loop until it quits; the loop's result.
    static int main(const std::string& delegateClassName, const std::map<std::string, std::string>& options = {});

    const std::shared_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

    // Life events, made by the program's entry (and by tests).
    bool launch(const std::map<std::string, std::string>& options = {});
    bool handleOpenURL(const std::string& url);
    void enterBackground();
    void enterForeground();
    void terminate();
    // Tells the delegate, posts the memory-warning notification and warns every controller on screen.
    void receiveMemoryWarning();
    ApplicationState applicationState() const { return m_state; }

    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window);
    const std::vector<std::shared_ptr<Window>>& windows() const { return m_windows; }
    // The key window, made (screen-sized) when there is none, for things that must show somewhere.
    std::shared_ptr<Window> presentationWindow();
    // Where a new full-screen view goes: the key window's application frame, else the device screen's.
    Rect presentationFrame() const;

    // The page opens recorded addresses in the person's browser.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }

    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    std::size_t backgroundTaskCount() const { return m_tasks.size(); }
    // The system's time ran out: every open task's handler runs (test hook).
    void expireBackgroundTasks();

    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivity; }
    void setNetworkActivityIndicatorVisible(bool visible) { m_networkActivity = visible; }
    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int number) { m_badge = number; }
    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }

private:
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::vector<std::shared_ptr<Window>> m_windows;
    std::weak_ptr<Window> m_keyWindow;
    std::vector<std::string> m_openedURLs;
    std::map<BackgroundTaskIdentifier, std::function<void()>> m_tasks;
    BackgroundTaskIdentifier m_nextTask = 1;
    ApplicationState m_state = ApplicationState::Inactive;
    bool m_statusBarHidden = false;
    bool m_networkActivity = false;
    int m_badge = 0;
    bool m_idleTimerDisabled = false;
};

}  // namespace platform::ui
