#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/UiObject.h"

namespace platform::ui {

// The object an interface file is loaded for ("file's owner"): it declares, by name, the outlets the
// file may fill and the actions its controls may send. Actions never keep the owner alive: once the
// owner is gone, a late tap does nothing.
class InterfaceOwner {
public:
    using OutletSetter = std::function<bool(const std::shared_ptr<UiObject>&)>;
    using ActionHandler = std::function<void(UiObject& sender)>;

    InterfaceOwner() : m_lifetime(std::make_shared<int>(0)) {}
    virtual ~InterfaceOwner() = default;
    InterfaceOwner(const InterfaceOwner&) = delete;
    InterfaceOwner& operator=(const InterfaceOwner&) = delete;

    // `slot` must live as long as the owner (a member). The object must be a T.
    template <typename T>
    void declareOutlet(const std::string& name, std::shared_ptr<T>& slot) {
        declareOutlet(name, [&slot](const std::shared_ptr<UiObject>& object) {
            auto typed = std::dynamic_pointer_cast<T>(object);
            if (!typed) return false;
            slot = std::move(typed);
            return true;
        });
    }
    void declareOutlet(const std::string& name, OutletSetter setter) { m_outlets[name] = std::move(setter); }
    void declareAction(const std::string& name, ActionHandler handler) { m_actions[name] = std::move(handler); }

    bool hasOutlet(const std::string& name) const { return m_outlets.count(name) != 0; }
    bool hasAction(const std::string& name) const { return m_actions.count(name) != 0; }
    // Fails when the name is unknown or the object is of the wrong class.
    foundation::Status connectOutlet(const std::string& name, const std::shared_ptr<UiObject>& object);
    // A handler that calls the named action while this owner lives; empty for an unknown name.
    ActionHandler boundAction(const std::string& name) const;
    // The owner as a shared object, when it is held by one (table data sources are connected through it).
    virtual std::shared_ptr<InterfaceOwner> sharedOwner() { return nullptr; }

private:
    std::map<std::string, OutletSetter> m_outlets;
    std::map<std::string, ActionHandler> m_actions;
    std::shared_ptr<int> m_lifetime;
};

}  // namespace platform::ui
