#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Error.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/UiObject.h"

namespace platform::ui {

// The toolkit's own classes as interface files name them ("View", "Button", "TableView", ...); none
// for other names.
std::shared_ptr<UiObject> makeToolkitObject(const std::string& className);
class NamedImages;

// Sets the properties an interface file gives an object (frame, tag, texts, images, colours, ...);
// the pictures it names come from `images`.
foundation::Status applyInterfaceProperties(UiObject& object, const nlohmann::json& node, NamedImages& images);
// Bar items of a toolbar ("items"), tab bar ("items") or navigation bar ("leftItems"/"rightItems").
foundation::Status attachItems(UiObject& object, const std::string& key, const std::vector<std::shared_ptr<UiObject>>& items);
// Makes a control, bar item or gesture send the owner's action for the named event.
void connectAction(UiObject& object, const std::string& event, InterfaceOwner::ActionHandler handler);
// "delegate": "owner" and "dataSource": "owner", for the protocols the owner implements.
void connectOwnerReference(UiObject& object, const std::string& role, const std::shared_ptr<InterfaceOwner>& owner);

}  // namespace platform::ui
