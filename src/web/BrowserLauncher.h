#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace velt::web {

// Opens an address in the person's browser: the first command of $BROWSER, else xdg-open. The
// command runs on its own; nothing waits for the browser to close.
class BrowserLauncher {
public:
    static platform::foundation::Status open(const std::string& url);
};

}  // namespace velt::web
