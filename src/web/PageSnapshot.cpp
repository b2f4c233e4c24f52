/*
 * Turns a window and its views into the JSON tree sent to the page. ofWindow puts device facts
 * beside the tree from ofView, which describes one view and then calls itself for the subviews
 * that are shown; auxiliary objects go through describeItem instead. A view first describes
 * itself, and the picture and preview steps then edit that result, swapping image names for
 * picture ids and a file path for a file id. The ids come from the two registries passed in, so
 * building a tree can add entries to them.
 */
#include "web/PageSnapshot.h"

#include "platform/media/PreviewView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableViewCell.h"
#include "web/ContentTypes.h"

namespace velt::web {

using nlohmann::json;
using platform::ui::Rect;
using platform::ui::View;

namespace {

json rectJson(const Rect& r) { return json::array({r.x, r.y, r.width, r.height}); }

// How an image view fits its picture into its frame, as the page's background sizing names it.
const char* pictureFit(platform::ui::ContentMode mode) {
    using platform::ui::ContentMode;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return "fill";
        case ContentMode::ScaleAspectFit: return "fit";
        case ContentMode::ScaleAspectFill: return "cover";
        case ContentMode::Center: return "center";
        case ContentMode::Top: return "top";
        case ContentMode::Bottom: return "bottom";
        case ContentMode::Left: return "left";
        case ContentMode::Right: return "right";
    }
    // Reached only by a value outside the cases above, which is then treated like ScaleToFill.
    return "fill";
}

// A view fading out is still drawn until its fade has ended.
bool shown(const View& view) { return !view.isHidden() && (view.alpha() > 0.01 || view.fadeSeconds() > 0); }

}  // namespace

json PageSnapshot::ofWindow(const platform::ui::Window& window) const {
    const auto& device = platform::ui::Device::current();
    const auto& application = platform::ui::Application::shared();
    const Rect frame = window.frame();
    return json{{"device",
                 {{"idiom", device.isPad() ? "pad" : "phone"},
                  {"orientation", platform::ui::orientationNumber(window.interfaceOrientation())},
                  {"width", frame.width},
                  {"height", frame.height},
                  {"statusBarHidden", application.isStatusBarHidden()},
                  {"networkActivity", application.isNetworkActivityIndicatorVisible()}}},
                {"tree", ofView(window)}};
}

json PageSnapshot::ofView(const View& view) const {
    json out{{"id", view.objectId()}, {"role", view.kind()}, {"tag", view.tag()}};
    out["frame"] = rectJson(view.frame());
    out["windowFrame"] = rectJson(view.frameInWindow());
    out["alpha"] = view.alpha();
    if (view.fadeSeconds() > 0) out["fade"] = view.fadeSeconds();
    out["userInteractionEnabled"] = view.isUserInteractionEnabled();
    if (view.clipsToBounds()) out["clips"] = true;
    // This comes before the picture and preview steps because they erase or replace keys it may
    // have written; called later, it could put back a name or path they took out.
    view.describe(out);
    describePictures(view, out);
    json children = json::array();
    // Auxiliary objects come ahead of the subviews in the same array and, unlike them, are not
    // filtered by shown().
    for (const auto& object : view.auxiliaryObjects()) children.push_back(describeItem(*object, view));
    for (const auto& child : view.subviews()) {
        // A view that is not shown is dropped with its whole subtree. The view passed to ofView is
        // not tested itself, so a hidden window is still described.
        if (shown(*child)) children.push_back(ofView(*child));
    }
    if (dynamic_cast<const platform::media::PreviewView*>(&view)) describePreview(out);
    out["children"] = std::move(children);
    return out;
}

json PageSnapshot::describeItem(const platform::ui::UiObject& object, const View& host) const {
    json out{{"id", object.objectId()}, {"role", object.kind()}, {"tag", object.tag()}};
    if (const auto* item = dynamic_cast<const platform::ui::BarButtonItem*>(&object)) {
        out["title"] = item->displayTitle();
        // The name goes in first; if the image has encoded bytes, namePicture erases it again and
        // writes a picture id.
        if (!item->image().isNull()) out["image"] = item->image().name();
        namePicture(out, "image", "picture", item->image());
        out["enabled"] = item->isEnabled();
        out["windowFrame"] = rectJson(item->frameInWindow());
    } else if (const auto* tab = dynamic_cast<const platform::ui::TabBarItem*>(&object)) {
        out["title"] = tab->title();
        if (!tab->image().isNull()) out["image"] = tab->image().name();
        namePicture(out, "image", "picture", tab->image());
        // A tab without a badge sends null, so the key is present for every tab.
        out["badge"] = tab->badgeValue() ? json(*tab->badgeValue()) : json();
        out["enabled"] = tab->isEnabled();
        // Selection is decided by object identity, not by title or tag. If the host is no TabBar,
        // the key is left out.
        if (const auto* bar = dynamic_cast<const platform::ui::TabBar*>(&host)) out["selected"] = bar->selectedItem().get() == tab;
    }
    return out;
}

void PageSnapshot::describePictures(const View& view, json& out) const {
    if (const auto* imageView = dynamic_cast<const platform::ui::ImageView*>(&view)) {
        out["fit"] = pictureFit(imageView->contentMode());
        namePicture(out, "image", "picture", imageView->currentImage());
    } else if (const auto* button = dynamic_cast<const platform::ui::Button*>(&view)) {
        namePicture(out, "image", "picture", button->currentImage());
        namePicture(out, "backgroundImage", "backgroundPicture", button->currentBackgroundImage());
    } else if (const auto* cell = dynamic_cast<const platform::ui::TableViewCell*>(&view)) {
        if (auto icon = cell->existingImageView()) namePicture(out, "image", "picture", icon->image());
    }
}

// The name is erased before an id is asked for, so bytes the registry rejects leave the page with
// neither key. An image without encoded bytes returns first and keeps any name already written.
void PageSnapshot::namePicture(json& out, const char* key, const char* pictureKey, const platform::ui::Image& image) const {
    if (!image.encodedData()) return;
    out.erase(key);
    if (auto id = m_pictures.issue(image)) out[pictureKey] = *id;
}

// Relies on describe() having put "filePath" into the object; a missing key counts as an empty
// path and yields no "file" entry. For /docs/plan.pdf the name sent is plan.pdf, without its
// folders. If the registry gives no id, name and type are still sent.
void PageSnapshot::describePreview(json& out) const {
    const std::filesystem::path path = out.value("filePath", std::string());
    out.erase("filePath");
    if (path.empty()) return;
    json file{{"name", path.filename().string()}, {"type", ContentTypes::forFile(path)}};
    if (auto id = m_files.registerFile(path)) file["id"] = *id;
    out["file"] = std::move(file);
}

}  // namespace velt::web
