#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/UiObject.h"

namespace platform::ui {

// The named pictures of one interface file, each looked up once however many times the file is
// built: finding a picture checks its path on disk, which a grid of a thousand tiles would otherwise
// repeat for every tile. Owns the pictures found; any thread.
class NamedImages {
public:
    Image named(const std::string& name);

private:
    std::mutex m_mutex;
    std::map<std::string, Image> m_images;
};

// An interface file (see InterfaceLoader) read and checked once, from which its objects are built as
// many times as asked, each build a tree of its own. Copies share the parsed file and its pictures.
class InterfaceFile {
public:
    static foundation::Result<InterfaceFile> read(const std::string& name);

    // The file's top-level objects, with the owner's outlets and actions connected.
    foundation::Result<std::vector<std::shared_ptr<UiObject>>> build(InterfaceOwner* owner) const;

    // The first top-level object of class T (or a subclass), else "WrongNibFormat".
    template <typename T>
    foundation::Result<std::shared_ptr<T>> buildFirstOfClass(InterfaceOwner* owner = nullptr) const {
        auto objects = build(owner);
        if (!objects) return objects.error();
        for (const auto& object : objects.value()) {
            if (auto typed = std::dynamic_pointer_cast<T>(object)) return typed;
        }
        return foundation::Error{"WrongNibFormat", 6, m_fileName + ": no top-level object of the expected class"};
    }

    const std::string& fileName() const { return m_fileName; }
    // An error about this file, naming it.
    foundation::Error error(int code, const std::string& what) const { return errorIn(m_fileName, code, what); }

private:
    static foundation::Error errorIn(const std::string& fileName, int code, const std::string& what);

    InterfaceFile(std::string fileName, std::shared_ptr<const nlohmann::json> objects);

    std::string m_fileName;
    // The file's "objects" list.
    std::shared_ptr<const nlohmann::json> m_objects;
    std::shared_ptr<NamedImages> m_images;
};

}  // namespace platform::ui
