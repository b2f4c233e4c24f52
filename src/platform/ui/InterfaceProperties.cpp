/*
 * Turns the JSON nodes of an interface file into toolkit objects and their settings.
 * makeToolkitObject creates a bare object from its class name, applyInterfaceProperties fills it
 * from its node, and the remaining functions tie it to bar items, owner actions and delegates.
 * Each step finds the object's class with dynamic_cast. The small parsers return an empty optional
 * for a value they cannot read and leave it to the caller whether that is an error. An error
 * returns at once, and properties set before it stay set.
 */
#include "platform/ui/InterfaceProperties.h"

#include <map>

#include "platform/foundation/Json.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace platform::ui {

using foundation::Error;
using foundation::Status;
using nlohmann::json;

namespace {

// Errors made here share one domain and one code, so the message is the only part that tells them
// apart.
Error bad(const std::string& what) { return Error{"InterfaceFile", 2, what}; }

// Accepts the string form or an array of exactly four numbers in the order x, y, width, height.
// Whole numbers pass is_number too, so [0, 20, 320, 44] gives a rect at (0, 20) sized 320 by 44.
// Checking the types first matters because get<double> throws on a string.
std::optional<Rect> rectFrom(const json& value) {
    if (value.is_string()) return rectFromString(value.get<std::string>());
    if (value.is_array() && value.size() == 4 && std::all_of(value.begin(), value.end(), [](const json& n) { return n.is_number(); })) {
        return Rect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
    }
    return std::nullopt;
}

// A string is looked up by its exact, case-sensitive name, so "lightgray" gives no colour while
// "lightGray" does. An array gives the components directly, and their range is not checked here.
std::optional<Color> colorFrom(const json& value) {
    static const std::map<std::string, Color> kNamed = {
        {"clear", Color::clear()},       {"white", Color::whiteColor()}, {"black", Color::black()},
        {"gray", Color::gray()},         {"lightGray", Color::lightGray()}, {"darkGray", Color::darkGray()},
        {"red", Color::redColor()},      {"blue", Color::blueColor()},   {"green", Color::greenColor()},
    };
    if (value.is_string()) {
        auto it = kNamed.find(value.get<std::string>());
        if (it != kNamed.end()) return it->second;
        return std::nullopt;
    }
    // The fourth component is optional and defaults to 1.0: [1, 0.5, 0] becomes Color{1, 0.5, 0,
    // 1}. Two or five components, or one that is not a number, give no colour.
    if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
        for (const auto& n : value) {
            if (!n.is_number()) return std::nullopt;
        }
        return Color{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                     value.size() == 4 ? value[3].get<double>() : 1.0};
    }
    return std::nullopt;
}

// Only the size is required. A name wins over "bold": with both present the named font is returned
// and "bold" is never read. The contains tests must come before the [] lookups, because [] on a
// const object requires the key to exist.
std::optional<Font> fontFrom(const json& value) {
    if (!value.is_object() || !value.contains("size") || !value["size"].is_number()) return std::nullopt;
    const double size = value["size"].get<double>();
    if (value.contains("name") && value["name"].is_string()) return Font(value["name"].get<std::string>(), size);
    return value.value("bold", false) ? Font::boldSystemFont(size) : Font::systemFont(size);
}

// ORs the flags together, so order and repeats do not matter: ["flexibleWidth", "flexibleHeight"]
// gives kFlexibleWidth | kFlexibleHeight. Unknown names and entries that are not strings are
// skipped, and an empty array gives 0.
unsigned maskFrom(const json& value) {
    static const std::map<std::string, unsigned> kNames = {
        {"flexibleLeftMargin", autoresizing::kFlexibleLeftMargin}, {"flexibleWidth", autoresizing::kFlexibleWidth},
        {"flexibleRightMargin", autoresizing::kFlexibleRightMargin}, {"flexibleTopMargin", autoresizing::kFlexibleTopMargin},
        {"flexibleHeight", autoresizing::kFlexibleHeight}, {"flexibleBottomMargin", autoresizing::kFlexibleBottomMargin},
    };
    unsigned mask = 0;
    for (const auto& name : value) {
        if (!name.is_string()) continue;
        if (auto it = kNames.find(name.get<std::string>()); it != kNames.end()) mask |= it->second;
    }
    return mask;
}

// Empty for an unlisted name. applyInterfaceProperties relies on this by passing an empty string
// when the node has no "systemItem".
std::optional<BarButtonSystemItem> systemItemFrom(const std::string& name) {
    static const std::map<std::string, BarButtonSystemItem> kItems = {
        {"done", BarButtonSystemItem::Done}, {"cancel", BarButtonSystemItem::Cancel}, {"edit", BarButtonSystemItem::Edit},
        {"save", BarButtonSystemItem::Save}, {"add", BarButtonSystemItem::Add},
        {"flexibleSpace", BarButtonSystemItem::FlexibleSpace}, {"fixedSpace", BarButtonSystemItem::FixedSpace},
        {"camera", BarButtonSystemItem::Camera}, {"trash", BarButtonSystemItem::Trash},
        {"refresh", BarButtonSystemItem::Refresh}, {"action", BarButtonSystemItem::Action},
    };
    auto it = kItems.find(name);
    return it == kItems.end() ? std::nullopt : std::optional(it->second);
}

// Sets what the node mentions and leaves the view's present values for the rest. Only an
// unreadable frame or background colour stops the load.
Status applyViewProperties(View& view, const json& node) {
    if (auto it = node.find("frame"); it != node.end()) {
        auto rect = rectFrom(*it);
        if (!rect) return bad("frame of a " + view.kind() + " is neither [x, y, w, h] nor \"{{x, y}, {w, h}}\"");
        view.setFrame(*rect);
    }
    // Since contains has already found the key, the fallback given to value() here and in the
    // similar lines below only fixes the type to read. A value that cannot convert to that type
    // makes the JSON library throw instead of producing a Status.
    if (node.contains("hidden")) view.setHidden(node.value("hidden", false));
    if (node.contains("alpha")) view.setAlpha(node.value("alpha", 1.0));
    // Label switches this off in its constructor, so a label in a file needs an explicit true to
    // take touches.
    if (node.contains("userInteractionEnabled")) view.setUserInteractionEnabled(node.value("userInteractionEnabled", true));
    if (node.contains("clipsToBounds")) view.setClipsToBounds(node.value("clipsToBounds", false));
    if (node.contains("cornerRadius")) view.layer().cornerRadius = node.value("cornerRadius", 0.0);
    if (auto it = node.find("backgroundColor"); it != node.end()) {
        auto color = colorFrom(*it);
        if (!color) return bad("unknown colour " + it->dump());
        view.setBackgroundColor(color);
    }
    // A mask that is not an array is ignored without an error, while an empty array does reach the
    // view and clears its mask to 0.
    if (auto it = node.find("autoresizingMask"); it != node.end() && it->is_array()) view.setAutoresizingMask(maskFrom(*it));
    // "aspectFit" is the one mode recognised; with another string the view keeps the mode it has.
    if (node.value("contentMode", std::string()) == "aspectFit") view.setContentMode(ContentMode::ScaleAspectFit);
    return {};
}

// Shared by Label and TextField, which is why the target is a template parameter: it needs
// setText, setFont, setTextColor and setTextAlignment. An unreadable font or colour is an error
// here, and the text set before it remains.
Status applyTextProperties(const json& node, auto& target) {
    if (node.contains("text")) target.setText(node.value("text", std::string()));
    if (auto it = node.find("font"); it != node.end()) {
        auto font = fontFrom(*it);
        if (!font) return bad("font needs a size");
        target.setFont(*font);
    }
    if (auto it = node.find("textColor"); it != node.end()) {
        auto color = colorFrom(*it);
        if (!color) return bad("unknown colour " + it->dump());
        target.setTextColor(*color);
    }
    // There is no branch for "left": that word, an unknown one or a missing key keeps the present
    // alignment, which is Left for a new Label.
    const std::string alignment = node.value("textAlignment", std::string());
    if (alignment == "center") target.setTextAlignment(TextAlignment::Center);
    if (alignment == "right") target.setTextAlignment(TextAlignment::Right);
    return {};
}

}  // namespace

// Each call runs the matching factory, so two nodes of the same class get separate objects. The
// map holds factories rather than objects for that reason. An unknown name gives null, which the
// caller has to check before use.
std::shared_ptr<UiObject> makeToolkitObject(const std::string& className) {
    static const std::map<std::string, std::function<std::shared_ptr<UiObject>()>> kClasses = {
        {"View", [] { return std::make_shared<View>(); }},
        {"Label", [] { return std::make_shared<Label>(); }},
        {"Button", [] { return std::make_shared<Button>(); }},
        {"ImageView", [] { return std::make_shared<ImageView>(); }},
        {"TextField", [] { return std::make_shared<TextField>(); }},
        {"ScrollView", [] { return std::make_shared<ScrollView>(); }},
        {"TableView", [] { return std::make_shared<TableView>(); }},
        {"Toolbar", [] { return std::make_shared<Toolbar>(); }},
        {"TabBar", [] { return std::make_shared<TabBar>(); }},
        {"NavigationBar", [] { return std::make_shared<NavigationBar>(); }},
        {"SearchBar", [] { return std::make_shared<SearchBar>(); }},
        {"ActivityIndicatorView", [] { return std::make_shared<ActivityIndicatorView>(); }},
        {"ProgressView", [] { return std::make_shared<ProgressView>(); }},
        {"BarButtonItem", [] { return std::make_shared<BarButtonItem>(); }},
        {"TabBarItem", [] { return std::make_shared<TabBarItem>(std::string(), Image(), 0); }},
    };
    auto it = kClasses.find(className);
    return it == kClasses.end() ? nullptr : it->second();
}

// Applies the tag, then the properties common to views, then those of the concrete class. Bar
// button items and tab bar items also come through here, so the view part depends on a cast. In
// the else chain the first class that matches wins, and keys that the matching branches do not
// read are ignored.
Status applyInterfaceProperties(UiObject& object, const json& node, NamedImages& images) {
    if (node.contains("tag")) object.setTag(node.value("tag", 0));
    if (auto* view = dynamic_cast<View*>(&object)) {
        if (auto status = applyViewProperties(*view, node); !status) return status;
    }
    if (auto* label = dynamic_cast<Label*>(&object)) {
        if (auto status = applyTextProperties(node, *label); !status) return status;
        if (node.contains("numberOfLines")) label->setNumberOfLines(node.value("numberOfLines", 1));
        if (node.contains("adjustsFontSizeToFitWidth")) label->setAdjustsFontSizeToFitWidth(node.value("adjustsFontSizeToFitWidth", false));
    } else if (auto* field = dynamic_cast<TextField*>(&object)) {
        if (auto status = applyTextProperties(node, *field); !status) return status;
        if (node.contains("placeholder")) field->setPlaceholder(node.value("placeholder", std::string()));
        if (node.value("borderStyle", std::string()) == "roundedRect") field->setBorderStyle(TextBorderStyle::RoundedRect);
        if (node.contains("secure")) field->setSecureTextEntry(node.value("secure", false));
    } else if (auto* button = dynamic_cast<Button*>(&object)) {
        if (node.contains("title")) button->setTitle(node.value("title", std::string()));
        if (node.contains("highlightedTitle")) button->setTitle(node.value("highlightedTitle", std::string()), ControlState::Highlighted);
        if (node.contains("image")) button->setImage(images.named(node.value("image", std::string())));
        if (node.contains("backgroundImage")) button->setBackgroundImage(images.named(node.value("backgroundImage", std::string())));
        if (auto it = node.find("titleColor"); it != node.end()) button->setTitleColor(colorFrom(*it));
        // More lenient than the text properties above: a button font that cannot be read is
        // skipped and the title label keeps its font.
        if (auto it = node.find("font"); it != node.end()) {
            if (auto font = fontFrom(*it)) button->titleLabel().setFont(*font);
        }
        if (node.contains("enabled")) button->setEnabled(node.value("enabled", true));
        if (node.contains("selected")) button->setSelected(node.value("selected", false));
    } else if (auto* imageView = dynamic_cast<ImageView*>(&object)) {
        if (node.contains("image")) imageView->setImage(images.named(node.value("image", std::string())));
        if (node.contains("highlightedImage")) imageView->setHighlightedImage(images.named(node.value("highlightedImage", std::string())));
    } else if (auto* search = dynamic_cast<SearchBar*>(&object)) {
        if (node.contains("placeholder")) search->setPlaceholder(node.value("placeholder", std::string()));
        if (node.contains("text")) search->setText(node.value("text", std::string()));
    } else if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(&object)) {
        // A style other than these two leaves the spinner's own default in place.
        const std::string style = node.value("style", std::string());
        if (style == "whiteLarge") spinner->setStyle(ActivityIndicatorViewStyle::WhiteLarge);
        if (style == "gray") spinner->setStyle(ActivityIndicatorViewStyle::Gray);
        if (node.contains("hidesWhenStopped")) spinner->setHidesWhenStopped(node.value("hidesWhenStopped", true));
        // Here the fallback counts: without the key the spinner is not started.
        if (node.value("animating", false)) spinner->startAnimating();
    } else if (auto* progress = dynamic_cast<ProgressView*>(&object)) {
        if (node.contains("progress")) progress->setProgress(node.value("progress", 0.0));
    } else if (auto* navigationBar = dynamic_cast<NavigationBar*>(&object)) {
        // The title lives in a navigation item pushed onto the bar, so this has to run before
        // attachItems. attachItems then finds that item on top and puts the buttons on it. In the
        // opposite order the buttons would sit on an untitled item, and this push would cover it
        // with a second one.
        if (node.contains("title")) navigationBar->pushNavigationItem(std::make_shared<NavigationItem>(node.value("title", std::string())));
    } else if (auto* item = dynamic_cast<BarButtonItem*>(&object)) {
        // The system item goes first so that a title, image or style given in the same node is
        // applied on top of it.
        if (auto system = systemItemFrom(node.value("systemItem", std::string()))) {
            item->setSystemItem(*system);
        }
        if (node.contains("title")) item->setTitle(node.value("title", std::string()));
        if (node.contains("image")) item->setImage(images.named(node.value("image", std::string())));
        const std::string style = node.value("style", std::string());
        if (style == "bordered") item->setStyle(BarButtonItemStyle::Bordered);
        if (style == "done") item->setStyle(BarButtonItemStyle::Done);
        if (node.contains("enabled")) item->setEnabled(node.value("enabled", true));
        if (node.contains("width")) item->setWidth(node.value("width", 0.0));
    } else if (auto* tab = dynamic_cast<TabBarItem*>(&object)) {
        if (node.contains("title")) tab->setTitle(node.value("title", std::string()));
        if (node.contains("image")) tab->setImage(images.named(node.value("image", std::string())));
    }
    // This test and the next stand outside the else chain, so an object that passes both casts
    // gets its row height and its content size.
    if (auto* table = dynamic_cast<TableView*>(&object)) {
        if (node.contains("rowHeight")) table->setRowHeight(node.value("rowHeight", TableViewCell::kDefaultHeight));
    }
    if (auto* scroll = dynamic_cast<ScrollView*>(&object)) {
        // A contentSize that is not an array of two is ignored, unlike a bad frame, which is an
        // error. The elements themselves must be numbers, or get<double> throws.
        if (auto it = node.find("contentSize"); it != node.end() && it->is_array() && it->size() == 2) {
            scroll->setContentSize({(*it)[0].get<double>(), (*it)[1].get<double>()});
        }
    }
    return {};
}

// Picks the target by the object's class and the key together; a pair that fits none of the
// branches ends in the error at the bottom, for example "items" on a navigation bar or "leftItems"
// on a toolbar.
Status attachItems(UiObject& object, const std::string& key, const std::vector<std::shared_ptr<UiObject>>& items) {
    if (auto* toolbar = dynamic_cast<Toolbar*>(&object); toolbar && key == "items") {
        // The items are converted into a separate list first, so one of the wrong class, or a null
        // one, returns an error while the toolbar still has its old items. The tab bar branch
        // works the same way.
        std::vector<std::shared_ptr<BarButtonItem>> barItems;
        for (const auto& item : items) {
            auto barItem = std::dynamic_pointer_cast<BarButtonItem>(item);
            if (!barItem) return bad("a toolbar item is not a BarButtonItem");
            barItems.push_back(barItem);
        }
        toolbar->setItems(std::move(barItems));
        return {};
    }
    if (auto* tabBar = dynamic_cast<TabBar*>(&object); tabBar && key == "items") {
        std::vector<std::shared_ptr<TabBarItem>> tabItems;
        for (const auto& item : items) {
            auto tabItem = std::dynamic_pointer_cast<TabBarItem>(item);
            if (!tabItem) return bad("a tab bar item is not a TabBarItem");
            tabItems.push_back(tabItem);
        }
        tabBar->setItems(std::move(tabItems));
        return {};
    }
    if (auto* navigationBar = dynamic_cast<NavigationBar*>(&object); navigationBar && key != "items") {
        // The buttons belong to a navigation item, not to the bar, so a bar without a title first
        // gets an empty item. This also guarantees that topItem() is not null in the calls below.
        if (!navigationBar->topItem()) navigationBar->pushNavigationItem(std::make_shared<NavigationItem>());
        // Each side holds a single button, so just the first entry is used and later ones are
        // dropped. An empty list is not an error: it passes null and so clears that side.
        auto barItem = items.empty() ? nullptr : std::dynamic_pointer_cast<BarButtonItem>(items.front());
        if (!items.empty() && !barItem) return bad("a navigation bar item is not a BarButtonItem");
        if (key == "leftItems") navigationBar->topItem()->setLeftBarButtonItem(barItem);
        else navigationBar->topItem()->setRightBarButtonItem(barItem);
        return {};
    }
    return bad("\"" + key + "\" does not apply to a " + object.kind());
}

// The handler is copied into the stored callback, which therefore outlives this call. It is
// invoked without a test, and calling an empty std::function throws, so the caller must first rule
// out the empty handler that InterfaceOwner::boundAction returns for an unknown name.
void connectAction(UiObject& object, const std::string& event, InterfaceOwner::ActionHandler handler) {
    // A bar item has one action, so the event name plays no part for it.
    if (auto* item = dynamic_cast<BarButtonItem*>(&object)) {
        item->setAction([handler](BarButtonItem& sender) { handler(sender); });
        return;
    }
    if (auto* control = dynamic_cast<Control*>(&object)) {
        static const std::map<std::string, unsigned> kEvents = {
            {"touchDown", control_event::kTouchDown},           {"touchUpInside", control_event::kTouchUpInside},
            {"touchUpOutside", control_event::kTouchUpOutside}, {"valueChanged", control_event::kValueChanged},
            {"editingChanged", control_event::kEditingChanged}, {"editingDidEndOnExit", control_event::kEditingDidEndOnExit},
        };
        // An event name missing from the table counts as touchUpInside, so a misspelt "touchdown"
        // fires when the finger lifts, not when it lands.
        auto it = kEvents.find(event);
        control->addTarget(it == kEvents.end() ? control_event::kTouchUpInside : it->second,
                           [handler](Control& sender) { handler(sender); });
    }
}

// Does nothing for a null owner, which is what InterfaceOwner::sharedOwner returns unless
// overridden. An owner that does not implement the wanted protocol casts to null, so the setter
// then receives null.
void connectOwnerReference(UiObject& object, const std::string& role, const std::shared_ptr<InterfaceOwner>& owner) {
    if (!owner) return;
    // The table test comes before the scroll view test at the end, so an object that is both gets
    // its table connections. Only tables look at the role: "dataSource" sets the data source and
    // other roles set the delegate.
    if (auto* table = dynamic_cast<TableView*>(&object)) {
        if (role == "dataSource") table->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(owner));
        else table->setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(owner));
    } else if (auto* search = dynamic_cast<SearchBar*>(&object)) {
        search->setDelegate(std::dynamic_pointer_cast<SearchBarDelegate>(owner));
    } else if (auto* field = dynamic_cast<TextField*>(&object)) {
        field->setDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(owner));
    } else if (auto* tabBar = dynamic_cast<TabBar*>(&object)) {
        tabBar->setDelegate(std::dynamic_pointer_cast<TabBarDelegate>(owner));
    } else if (auto* scroll = dynamic_cast<ScrollView*>(&object)) {
        scroll->setScrollDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(owner));
    }
}

}  // namespace platform::ui
