/*
 * Maps class names to factories, so a screen can be built from its name once registerClass has run
 * for it; registering a name again replaces its factory.
 */
#include "state/ControllerClasses.h"

#include <map>

#include "platform/ui/ViewController.h"

namespace {
std::map<std::string, ControllerClasses::Factory>& classes() {
    // Built on first use, so registration works even during static initialisation.
    static std::map<std::string, ControllerClasses::Factory> known;
    return known;
}
}  // namespace

void ControllerClasses::registerClass(const std::string& className, Factory factory) {
    classes()[className] = std::move(factory);
}

std::shared_ptr<platform::ui::ViewController> ControllerClasses::make(const std::string& className,
                                                                      const std::string& nibName) {
    auto it = classes().find(className);
    return it == classes().end() ? nullptr : it->second(nibName);
}
