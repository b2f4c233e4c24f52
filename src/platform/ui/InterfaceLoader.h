#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/UiObject.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Loads interface files: JSON layouts in resources/interfaces/<name>.json of the form
//   {"objects": [{"class": "View", "outlet": "view", "frame": [0, 0, 768, 1004], "subviews": [...]}]}
// Each object names its class and may set properties, an "outlet" of the owner to fill, an "action"
// of the owner its taps send, and "delegate"/"dataSource": "owner". Errors name the file. Each call
// reads its file anew; InterfaceFile reads one once for many builds.
class InterfaceLoader {
public:
    using Factory = std::function<std::shared_ptr<UiObject>()>;

    // Classes beyond the toolkit's own (a screen's custom views) register here before loading.
    static void registerClass(const std::string& className, Factory factory);
    static bool isRegistered(const std::string& className);
    // A new object of a toolkit or registered class; none for a name neither knows.
    static std::shared_ptr<UiObject> makeObject(const std::string& className);

    // The file's top-level objects, with the owner's outlets and actions connected.
    static foundation::Result<std::vector<std::shared_ptr<UiObject>>> load(const std::string& name, InterfaceOwner* owner);
    // The first top-level view (a controller prefers the object connected to its "view" outlet).
    static foundation::Result<std::shared_ptr<View>> loadRootView(const std::string& name, InterfaceOwner* owner);

    // The first top-level object of class T (or a subclass) in the file, else "WrongNibFormat".
    template <typename T>
    static foundation::Result<std::shared_ptr<T>> loadFirstOfClass(const std::string& name, InterfaceOwner* owner = nullptr) {
        auto file = InterfaceFile::read(name);
        if (!file) return file.error();
        return file.value().buildFirstOfClass<T>(owner);
    }
};

}  // namespace platform::ui
