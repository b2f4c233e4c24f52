/*
 * Reads a JSON interface file once and turns its "objects" list into object trees on demand.
 * Reading resolves the name inside the interfaces folder, parses the text and keeps only the list.
 * Building hands each entry to a Builder, which makes the object, sets its properties, connects it
 * to the owner and then goes on to its children. The first error ends the build and is returned in
 * place of the objects, but outlets filled before it are not cleared here.
 */
#include "platform/ui/InterfaceFile.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/WholeFile.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/InterfaceProperties.h"
#include "platform/ui/View.h"

namespace platform::ui {

using foundation::Error;
using foundation::Result;
using nlohmann::json;

namespace {

// Builds one tree of objects from the file's entries, connecting them to the owner.
class Builder {
public:
    Builder(const InterfaceFile& file, InterfaceOwner* owner, NamedImages& images) : m_file(file), m_owner(owner), m_images(images) {}

    // Works depth first by calling itself for each child. An object is connected before its
    // children are built, so the owner receives a parent's outlet ahead of those of its children.
    Result<std::shared_ptr<UiObject>> build(const json& node) {
        if (!node.is_object()) return m_file.error(2, "an object entry is not a JSON object");
        const std::string className = node.value("class", std::string());
        auto object = InterfaceLoader::makeObject(className);
        if (!object) return m_file.error(3, "unknown class \"" + className + "\"");
        if (auto status = applyInterfaceProperties(*object, node, m_images); !status) {
            return m_file.error(2, status.error().message);
        }
        if (auto status = connect(object, node); !status) return status.error();
        // Only a view has its "subviews" read; on an object that is not a view the key is passed
        // over without an error.
        if (auto view = std::dynamic_pointer_cast<View>(object)) {
            if (auto it = node.find("subviews"); it != node.end()) {
                if (!it->is_array()) return m_file.error(2, "\"subviews\" is not a list");
                for (const auto& child : *it) {
                    auto built = build(child);
                    if (!built) return built.error();
                    auto childView = std::dynamic_pointer_cast<View>(built.value());
                    if (!childView) return m_file.error(2, "a subview of class \"" + child.value("class", "") + "\" is not a view");
                    view->addSubview(childView);
                }
            }
        }
        for (const char* key : {"items", "leftItems", "rightItems"}) {
            if (auto it = node.find(key); it != node.end()) {
                if (!it->is_array()) return m_file.error(2, std::string("\"") + key + "\" is not a list");
                // The children are gathered first and attached in one call, with the key telling
                // attachItems which list they came from.
                std::vector<std::shared_ptr<UiObject>> items;
                for (const auto& child : *it) {
                    auto built = build(child);
                    if (!built) return built.error();
                    items.push_back(built.value());
                }
                if (auto status = attachItems(*object, key, items); !status) return m_file.error(2, status.error().message);
            }
        }
        return object;
    }

private:
    foundation::Status connect(const std::shared_ptr<UiObject>& object, const json& node) {
        // Without an owner nothing is connected, so a file that names outlets and actions can
        // still be built.
        if (!m_owner) return {};
        if (auto it = node.find("outlet"); it != node.end() && it->is_string()) {
            if (auto status = m_owner->connectOutlet(it->get<std::string>(), object); !status) {
                // The owner's own error code is replaced by 4; only its message is carried on.
                return m_file.error(4, status.error().message);
            }
        }
        if (auto it = node.find("action"); it != node.end() && it->is_string()) {
            const std::string name = it->get<std::string>();
            // The name is looked up during the build, so an unknown action fails here and not at
            // the first tap.
            auto handler = m_owner->boundAction(name);
            if (!handler) return m_file.error(4, "no action named \"" + name + "\"");
            connectAction(*object, node.value("event", std::string("touchUpInside")), std::move(handler));
        }
        for (const char* role : {"delegate", "dataSource"}) {
            if (node.value(role, std::string()) == "owner") connectOwnerReference(*object, role, m_owner->sharedOwner());
        }
        return {};
    }

    const InterfaceFile& m_file;
    // Borrowed for the length of one build; may be null.
    InterfaceOwner* m_owner;
    NamedImages& m_images;
};

}  // namespace

Image NamedImages::named(const std::string& name) {
    // The lock is held through the lookup, so threads asking for the same new name at once cause
    // one lookup. A picture whose file is missing is kept too and is not looked for again.
    std::lock_guard lock(m_mutex);
    auto it = m_images.find(name);
    if (it == m_images.end()) it = m_images.emplace(name, Image::named(name)).first;
    return it->second;
}

InterfaceFile::InterfaceFile(std::string fileName, std::shared_ptr<const json> objects)
    : m_fileName(std::move(fileName)), m_objects(std::move(objects)), m_images(std::make_shared<NamedImages>()) {}

// In this code 1 means the name or file could not be used, 2 malformed content, 3 an unknown class
// and 4 a failed connection to the owner.
Error InterfaceFile::errorIn(const std::string& fileName, int code, const std::string& what) {
    return Error{"InterfaceFile", code, "interface file \"" + fileName + "\": " + what};
}

Result<InterfaceFile> InterfaceFile::read(const std::string& name) {
    const std::string file = name + ".json";
    // The name comes from code, but it still must not reach outside the interfaces folder.
    auto path = foundation::containedChild(Bundle::interfacesFolder(), file);
    if (!path) return errorIn(file, 1, "not a valid interface name");
    const auto text = foundation::readWholeFileText(path.value());
    if (!text) return errorIn(file, 1, "not found in " + Bundle::interfacesFolder().string());
    json document = foundation::parseJson(text.value());
    if (document.is_discarded()) return errorIn(file, 2, "is not valid JSON");
    auto objects = document.find("objects");
    // On a document that is not an object, find returns end(), so it can be called before this
    // test. The end() test has to come before objects is dereferenced.
    if (!document.is_object() || objects == document.end() || !objects->is_array()) {
        return errorIn(file, 2, "has no \"objects\" list");
    }
    return InterfaceFile(file, std::make_shared<const json>(std::move(*objects)));
}

Result<std::vector<std::shared_ptr<UiObject>>> InterfaceFile::build(InterfaceOwner* owner) const {
    Builder builder(*this, owner, *m_images);
    std::vector<std::shared_ptr<UiObject>> result;
    for (const auto& node : *m_objects) {
        auto built = builder.build(node);
        if (!built) return built.error();
        // Results keep the order of the file, which callers looking for the first object of a
        // class depend on.
        result.push_back(built.value());
    }
    return result;
}

}  // namespace platform::ui
