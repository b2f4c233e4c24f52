#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}

// Screen classes known by name, so that the main interface file can name the root container and the
// state layer can build it without linking the screens. The shell registers its classes at start.
class ControllerClasses {
public:
    using Factory = std::function<std::shared_ptr<platform::ui::ViewController>(const std::string& nibName)>;

    static void registerClass(const std::string& className, Factory factory);
    // None for an unknown name.
    static std::shared_ptr<platform::ui::ViewController> make(const std::string& className, const std::string& nibName);
};
