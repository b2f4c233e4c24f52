/*
 * Turns the live view tree into JSON and finds an element again by the id written there. ofWindow
 * adds the device facts and starts ofView, which recurses through the subviews; each view adds its
 * own fields through describe. Bar items are not views, so they come from auxiliaryObjects and are
 * written by describeItem. findIn walks the same two kinds of children but does not skip hidden
 * ones.
 */
#include "platform/ui/Snapshot.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/TabBar.h"

namespace platform::ui {

using nlohmann::json;

namespace {

json rectJson(const Rect& r) { return json::array({r.x, r.y, r.width, r.height}); }

// Any object gets id, role and tag; the casts then add the fields of the two known item types. The
// host is passed in because the selection is read from the bar, not from the item.
json describeItem(const UiObject& object, const View& host) {
    json out{{"id", object.objectId()}, {"role", object.kind()}, {"tag", object.tag()}};
    if (const auto* item = dynamic_cast<const BarButtonItem*>(&object)) {
        out["title"] = item->displayTitle();
        if (!item->image().isNull()) out["image"] = item->image().name();
        // An item with nothing to run is drawn as one that takes no touch.
        out["enabled"] = item->isEnabled() && (item->hasAction() || item->customView());
        out["windowFrame"] = rectJson(item->frameInWindow());
    } else if (const auto* tab = dynamic_cast<const TabBarItem*>(&object)) {
        out["title"] = tab->title();
        if (!tab->image().isNull()) out["image"] = tab->image().name();
        // The key is written even without a badge, as null, whereas a missing image leaves its key
        // out.
        out["badge"] = tab->badgeValue() ? json(*tab->badgeValue()) : json();
        out["enabled"] = tab->isEnabled();
        // Compares object identity, not tags, so two items with equal tags are not both marked.
        // With no selection the pointer is null and the item reads false.
        if (const auto* bar = dynamic_cast<const TabBar*>(&host)) out["selected"] = bar->selectedItem().get() == tab;
    }
    return out;
}

// Depth first: the view itself, then its auxiliary objects, then each subtree, ending at the first
// match. Views must be owned by a shared_ptr for shared_from_this to work. The const cast gives
// the caller an object it can act on, although the walk is const.
std::shared_ptr<UiObject> findIn(const View& view, std::uint64_t id) {
    if (view.objectId() == id) return std::const_pointer_cast<UiObject>(view.shared_from_this());
    for (const auto& object : view.auxiliaryObjects()) {
        if (object->objectId() == id) return object;
    }
    for (const auto& child : view.subviews()) {
        if (auto found = findIn(*child, id)) return found;
    }
    return nullptr;
}

}  // namespace

json Snapshot::ofView(const View& view) {
    json out{{"id", view.objectId()}, {"role", view.kind()}, {"tag", view.tag()}};
    out["frame"] = rectJson(view.frame());
    out["windowFrame"] = rectJson(view.frameInWindow());
    out["alpha"] = view.alpha();
    out["userInteractionEnabled"] = view.isUserInteractionEnabled();
    // Runs after the common keys and before the children are set, so a class can replace a common
    // value, but anything it puts under "children" is overwritten.
    view.describe(out);
    json children = json::array();
    for (const auto& object : view.auxiliaryObjects()) children.push_back(describeItem(*object, view));
    for (const auto& child : view.subviews()) {
        // Drops the whole subtree, not just this view. The test reads the child's own alpha, not
        // one multiplied down from its parents, and the view passed in at the top is not tested.
        if (child->isHidden() || child->alpha() <= 0.01) continue;
        children.push_back(ofView(*child));
    }
    out["children"] = std::move(children);
    return out;
}

json Snapshot::ofWindow(const Window& window) {
    const auto& device = Device::current();
    return json{{"device", {{"idiom", device.isPad() ? "pad" : "phone"},
                            {"systemVersion", device.systemVersion()},
                            {"orientation", orientationNumber(window.interfaceOrientation())}}},
                {"tree", ofView(window)}};
}

std::shared_ptr<UiObject> Snapshot::find(const Window& window, std::uint64_t id) { return findIn(window, id); }

}  // namespace platform::ui
