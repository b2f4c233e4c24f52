#pragma once

#include <functional>
#include <string>

namespace velt::web {

// Opens an address in the person's browser: the first command of $BROWSER, else xdg-open. The
// command runs on its own, its output kept off the program's terminal (an opener that finds no
// browser writes several lines there, the address among them); nothing waits for the browser to
// close. The launcher holds nothing: the command's waiter owns `failed` until the command ends.
class BrowserLauncher {
public:
    // `failed` runs once, with the reason, when no browser could be opened: at once when the command
    // cannot start, else on the waiter's thread when the command ends unsuccessfully.
    static void open(const std::string& url, std::function<void(const std::string& reason)> failed);
};

}  // namespace velt::web
