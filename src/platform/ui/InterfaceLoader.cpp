#include "platform/ui/InterfaceLoader.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/PathSafety.h"
#include "platform/foundation/WholeFile.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/InterfaceProperties.h"

namespace platform::ui {

using foundation::Error;
using foundation::Result;
using nlohmann::json;

namespace {

std::mutex gRegistryMutex;
std::map<std::string, InterfaceLoader::Factory>& registry() {
    static std::map<std::string, InterfaceLoader::Factory> classes;
    return classes;
}

Error fileError(const std::string& file, int code, const std::string& what) {
    return Error{"InterfaceFile", code, "interface file \"" + file + "\": " + what};
}

class Builder {
public:
    Builder(std::string file, InterfaceOwner* owner) : m_file(std::move(file)), m_owner(owner) {}

    Result<std::shared_ptr<UiObject>> build(const json& node) {
        if (!node.is_object()) return fileError(m_file, 2, "an object entry is not a JSON object");
        const std::string className = node.value("class", std::string());
        auto object = makeObject(className);
        if (!object) return fileError(m_file, 3, "unknown class \"" + className + "\"");
        if (auto status = applyInterfaceProperties(*object, node); !status) {
            return fileError(m_file, 2, status.error().message);
        }
        if (auto status = connect(object, node); !status) return status.error();
        if (auto view = std::dynamic_pointer_cast<View>(object)) {
            if (auto it = node.find("subviews"); it != node.end()) {
                if (!it->is_array()) return fileError(m_file, 2, "\"subviews\" is not a list");
                for (const auto& child : *it) {
                    auto built = build(child);
                    if (!built) return built.error();
                    auto childView = std::dynamic_pointer_cast<View>(built.value());
                    if (!childView) return fileError(m_file, 2, "a subview of class \"" + child.value("class", "") + "\" is not a view");
                    view->addSubview(childView);
                }
            }
        }
        for (const char* key : {"items", "leftItems", "rightItems"}) {
            if (auto it = node.find(key); it != node.end()) {
                if (!it->is_array()) return fileError(m_file, 2, std::string("\"") + key + "\" is not a list");
                std::vector<std::shared_ptr<UiObject>> items;
                for (const auto& child : *it) {
                    auto built = build(child);
                    if (!built) return built.error();
                    items.push_back(built.value());
                }
                if (auto status = attachItems(*object, key, items); !status) return fileError(m_file, 2, status.error().message);
            }
        }
        return object;
    }

private:
    std::shared_ptr<UiObject> makeObject(const std::string& className) {
        if (auto made = makeToolkitObject(className)) return made;
        std::lock_guard lock(gRegistryMutex);
        auto it = registry().find(className);
        return it == registry().end() ? nullptr : it->second();
    }

    foundation::Status connect(const std::shared_ptr<UiObject>& object, const json& node) {
        if (!m_owner) return {};
        if (auto it = node.find("outlet"); it != node.end() && it->is_string()) {
            if (auto status = m_owner->connectOutlet(it->get<std::string>(), object); !status) {
                return fileError(m_file, 4, status.error().message);
            }
        }
        if (auto it = node.find("action"); it != node.end() && it->is_string()) {
            const std::string name = it->get<std::string>();
            auto handler = m_owner->boundAction(name);
            if (!handler) return fileError(m_file, 4, "no action named \"" + name + "\"");
            connectAction(*object, node.value("event", std::string("touchUpInside")), std::move(handler));
        }
        for (const char* role : {"delegate", "dataSource"}) {
            if (node.value(role, std::string()) == "owner") connectOwnerReference(*object, role, m_owner->sharedOwner());
        }
        return {};
    }

    std::string m_file;
    InterfaceOwner* m_owner;
};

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

Result<std::vector<std::shared_ptr<UiObject>>> InterfaceLoader::load(const std::string& name, InterfaceOwner* owner) {
    const std::string file = name + ".json";
    // The name comes from code, but it still must not reach outside the interfaces folder.
    auto path = foundation::containedChild(Bundle::interfacesFolder(), file);
    if (!path) return fileError(file, 1, "not a valid interface name");
    const auto text = foundation::readWholeFileText(path.value());
    if (!text) return fileError(file, 1, "not found in " + Bundle::interfacesFolder().string());
    json document = json::parse(text.value(), nullptr, false);
    if (document.is_discarded()) return fileError(file, 2, "is not valid JSON");
    auto objects = document.find("objects");
    if (!document.is_object() || objects == document.end() || !objects->is_array()) {
        return fileError(file, 2, "has no \"objects\" list");
    }
    Builder builder(file, owner);
    std::vector<std::shared_ptr<UiObject>> result;
    for (const auto& node : *objects) {
        auto built = builder.build(node);
        if (!built) return built.error();
        result.push_back(built.value());
    }
    return result;
}

Result<std::shared_ptr<View>> InterfaceLoader::loadRootView(const std::string& name, InterfaceOwner* owner) {
    auto objects = load(name, owner);
    if (!objects) return objects.error();
    for (const auto& object : objects.value()) {
        if (auto view = std::dynamic_pointer_cast<View>(object)) return view;
    }
    return fileError(name + ".json", 6, "has no top-level view");
}

}  // namespace platform::ui
