/*
 * Makes objects from class names and loads interface files by reading and then building an
 * InterfaceFile, passing on the error of either step. Toolkit classes are tried before the
 * registry, so a registered class cannot replace a toolkit class of the same name.
 */
#include "platform/ui/InterfaceLoader.h"

#include <map>
#include <mutex>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/InterfaceProperties.h"

namespace platform::ui {

using foundation::Result;

namespace {

std::mutex gRegistryMutex;
std::map<std::string, InterfaceLoader::Factory>& registry() {
    // Built on first use, so classes can be registered during static initialisation. Callers hold
    // gRegistryMutex for as long as they use the returned map.
    static std::map<std::string, InterfaceLoader::Factory> classes;
    return classes;
}

}  // namespace

void InterfaceLoader::registerClass(const std::string& className, Factory factory) {
    std::lock_guard lock(gRegistryMutex);
    registry()[className] = std::move(factory);
}

bool InterfaceLoader::isRegistered(const std::string& className) {
    if (makeToolkitObject(className)) return true;
    std::lock_guard lock(gRegistryMutex);
    return registry().count(className) != 0;
}

std::shared_ptr<UiObject> InterfaceLoader::makeObject(const std::string& className) {
    if (auto made = makeToolkitObject(className)) return made;
    std::lock_guard lock(gRegistryMutex);
    auto it = registry().find(className);
    // The factory runs with the mutex held, so it must not register classes or ask for registered
    // ones itself.
    return it == registry().end() ? nullptr : it->second();
}

Result<std::vector<std::shared_ptr<UiObject>>> InterfaceLoader::load(const std::string& name, InterfaceOwner* owner) {
    auto file = InterfaceFile::read(name);
    if (!file) return file.error();
    return file.value().build(owner);
}

Result<std::shared_ptr<View>> InterfaceLoader::loadRootView(const std::string& name, InterfaceOwner* owner) {
    auto file = InterfaceFile::read(name);
    if (!file) return file.error();
    auto objects = file.value().build(owner);
    if (!objects) return objects.error();
    for (const auto& object : objects.value()) {
        if (auto view = std::dynamic_pointer_cast<View>(object)) return view;
    }
    return file.value().error(6, "has no top-level view");
}

}  // namespace platform::ui
