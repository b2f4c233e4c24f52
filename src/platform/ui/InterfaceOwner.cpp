/*
 * Resolves the outlet and action names of interface files for their owner: an outlet is filled at
 * once, an action comes back as a handler for later.
 */
#include "platform/ui/InterfaceOwner.h"

namespace platform::ui {

foundation::Status InterfaceOwner::connectOutlet(const std::string& name, const std::shared_ptr<UiObject>& object) {
    auto it = m_outlets.find(name);
    if (it == m_outlets.end()) return foundation::Error{"Interface", 4, "no outlet named \"" + name + "\""};
    if (!it->second(object)) {
        return foundation::Error{"Interface", 5, "outlet \"" + name + "\" cannot hold a " + (object ? object->kind() : "nothing")};
    }
    return {};
}

InterfaceOwner::ActionHandler InterfaceOwner::boundAction(const std::string& name) const {
    auto it = m_actions.find(name);
    if (it == m_actions.end()) return {};
    std::weak_ptr<int> alive = m_lifetime;
    // The handler points into m_actions instead of copying the action, so it first checks that
    // m_lifetime still exists.
    const ActionHandler* handler = &it->second;
    return [alive, handler](UiObject& sender) {
        if (alive.lock()) (*handler)(sender);
    };
}

}  // namespace platform::ui
