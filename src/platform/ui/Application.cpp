/*
 * Runs the application's life: it finds a delegate by class name, launches it, runs the main loop
 * and passes life events on to it. One shared object holds the delegate, the windows, the recorded
 * addresses and the open background tasks. main makes the delegate before launch, since launch and
 * the later events skip a missing one. The state decides which events count: entering the
 * background twice, or the foreground from elsewhere than the background, does nothing.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::unique_ptr<Application>& instance() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* app = new std::unique_ptr<Application>(std::make_unique<Application>());
    return *app;
}

std::mutex gClassesMutex;
std::map<std::string, Application::DelegateFactory>& delegateClasses() {
    static std::map<std::string, Application::DelegateFactory> classes;
    return classes;
}
}  // namespace

Application& Application::shared() { return *instance(); }

// The new application is in place before the old one is destroyed, so a call to shared() during
// the old one's destructor reaches the new one.
void Application::reset() { instance() = std::make_unique<Application>(); }

Application::~Application() {
    for (const auto& window : m_windows) {
        for (const auto& alert : window->visibleAlerts()) alert->withdraw();
        for (const auto& sheet : window->visibleActionSheets()) sheet->withdraw();
    }
}

void Application::registerDelegateClass(const std::string& name, DelegateFactory factory) {
    std::lock_guard lock(gClassesMutex);
    delegateClasses()[name] = std::move(factory);
}

int Application::main(const std::string& delegateClassName, const std::map<std::string, std::string>& options) {
    DelegateFactory factory;
    {
        // The factory is copied out and called after the lock is released; one that registered a
        // class itself would otherwise lock the same mutex twice.
        std::lock_guard lock(gClassesMutex);
        auto it = delegateClasses().find(delegateClassName);
        if (it == delegateClasses().end()) return 1;
        factory = it->second;
    }
    Application& app = shared();
    app.setDelegate(factory());
    // A delegate that refuses the launch ends the run with 1, without the loop or
    // applicationWillTerminate; an unknown class name gives 1 too.
    if (!app.launch(options)) return 1;
    foundation::RunLoop::main().run();
    app.terminate();
    return 0;
}

bool Application::launch(const std::map<std::string, std::string>& options) {
    bool launched = true;
    // The state is still Inactive during this call on a new application. Becoming active follows
    // even when the delegate returns false.
    if (m_delegate) launched = m_delegate->applicationDidFinishLaunchingWithOptions(*this, options);
    m_state = ApplicationState::Active;
    if (m_delegate) m_delegate->applicationDidBecomeActive(*this);
    return launched;
}

bool Application::handleOpenURL(const std::string& url) {
    return m_delegate && m_delegate->applicationHandleOpenURL(*this, url);
}

void Application::enterBackground() {
    if (m_state == ApplicationState::Background) return;
    if (m_delegate) m_delegate->applicationWillResignActive(*this);
    m_state = ApplicationState::Background;
    if (m_delegate) m_delegate->applicationDidEnterBackground(*this);
}

void Application::enterForeground() {
    if (m_state != ApplicationState::Background) return;
    if (m_delegate) m_delegate->applicationWillEnterForeground(*this);
    m_state = ApplicationState::Active;
    if (m_delegate) m_delegate->applicationDidBecomeActive(*this);
}

void Application::terminate() {
    if (m_delegate) m_delegate->applicationWillTerminate(*this);
}

void Application::receiveMemoryWarning() {
    if (m_delegate) m_delegate->applicationDidReceiveMemoryWarning(*this);
    foundation::NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarningNotification);
    if (auto window = keyWindow()) {
        for (const auto& c : window->controllersOnScreen()) c->didReceiveMemoryWarning();
    }
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    // m_windows owns each window once, while m_keyWindow only watches. Null therefore clears the
    // key window but releases none.
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) m_windows.push_back(window);
    m_keyWindow = window;
}

std::shared_ptr<Window> Application::presentationWindow() {
    if (auto window = keyWindow()) return window;
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    return window;
}

Rect Application::presentationFrame() const {
    if (auto window = keyWindow()) return window->applicationFrame();
    const Rect screen = Device::current().mainScreenBounds();
    const double top = m_statusBarHidden ? 0 : Window::kStatusBarHeight;
    return {0, top, screen.width, screen.height - top};
}

bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    m_openedURLs.push_back(url);
    return true;
}

// Any colon is enough: "mailto:a" passes and "page" does not.
bool Application::canOpenURL(const std::string& url) const { return url.find(':') != std::string::npos; }

BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    // Identifiers start at 1, so the first ones never equal kBackgroundTaskInvalid, which is 0.
    const BackgroundTaskIdentifier id = m_nextTask++;
    m_tasks[id] = std::move(expirationHandler);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) { m_tasks.erase(identifier); }

void Application::expireBackgroundTasks() {
    // A handler normally ends its own task; take the list first so that it may.
    auto tasks = m_tasks;
    // A task whose handler does not end it stays in m_tasks and runs again at the next expiry. One
    // ended by an earlier handler still runs here, from the copy.
    for (auto& [id, handler] : tasks) {
        if (handler) handler();
    }
}

}  // namespace platform::ui
