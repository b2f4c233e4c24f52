#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {

// Anything the screen tree shows and a person can act on: views and bar items. Each gets an id at
// creation that never changes and is never reused in the process, so the page and the tests can name
// an element across snapshots.
class UiObject : public std::enable_shared_from_this<UiObject> {
public:
    UiObject();
    virtual ~UiObject() = default;
    UiObject(const UiObject&) = delete;
    UiObject& operator=(const UiObject&) = delete;

    std::uint64_t objectId() const { return m_id; }
    // The role the tree snapshot reports ("Button", "TableView", ...).
    virtual std::string kind() const = 0;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    template <typename T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <typename T>
    std::shared_ptr<const T> sharedAs() const {
        return std::dynamic_pointer_cast<const T>(shared_from_this());
    }

private:
    std::uint64_t m_id;
    int m_tag = 0;
};

}  // namespace platform::ui
