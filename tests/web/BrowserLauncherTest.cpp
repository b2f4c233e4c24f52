#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "support/TestEnvironment.h"
#include "web/BrowserLauncher.h"

namespace {

namespace fs = std::filesystem;

// $BROWSER for one test, put back as it was afterwards.
class BrowserSetting {
public:
    explicit BrowserSetting(const std::string& command) {
        if (const char* before = std::getenv("BROWSER")) m_before = before;
        ::setenv("BROWSER", command.c_str(), 1);
    }
    ~BrowserSetting() {
        if (m_before) {
            ::setenv("BROWSER", m_before->c_str(), 1);
        } else {
            ::unsetenv("BROWSER");
        }
    }

private:
    std::optional<std::string> m_before;
};

// An opener that finds no browser: it fails, and what it would write goes nowhere near the terminal,
// so the page's address with its token is printed once, by the program. A command that cannot be
// started at all is said at once.
TEST(BrowserLauncherTest, AnOpenerWithoutABrowserIsSaidOnceAndItsOutputKeptOffTheTerminal) {
    velt::testing::TestEnvironment env;
    const fs::path opener = env.root() / "no-browser-opener";
    // It fails as an opener without a browser does; when its output would reach a terminal it ends
    // well, so that the launcher would say nothing.
    std::ofstream(opener) << "#!/bin/sh\n"
                             "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] || exit 0\n"
                             "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] || exit 0\n"
                             "echo \"xdg-open: no method available for opening '$1'\"\n"
                             "exit 3\n";
    ::chmod(opener.c_str(), 0700);
    const struct {
        std::string command;
        std::string reason;
    } cases[] = {
        {opener.string(), opener.string() + " found no browser to open"},
        {(env.root() / "not-there").string(), "cannot start " + (env.root() / "not-there").string() + ": No such file or directory"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.command);
        BrowserSetting setting(one.command);
        auto said = std::make_shared<std::promise<std::string>>();
        auto calls = std::make_shared<int>(0);
        velt::web::BrowserLauncher::open("http://127.0.0.1:1/?token=secret", [said, calls](const std::string& reason) {
            if (++*calls == 1) said->set_value(reason);
        });
        auto reason = said->get_future();
        // The opener's end is waited for, never guessed: the bound only keeps a broken run from hanging.
        ASSERT_EQ(reason.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(reason.get(), one.reason);
        EXPECT_EQ(*calls, 1);
    }
}

}  // namespace
