/*
 * Turns a JSON description of a gesture into an Action and carries it out on a window's element
 * tree. applyAction first handles what needs no target, then looks the element up by id, lets a
 * modal box or an open popover claim the touch, and only then hands it to the helper for its kind.
 * The order of these checks decides who gets the touch, so moving one changes behaviour. Work is
 * done at once except for a long press, whose reports are posted to the main run loop. Failures
 * come back as an Error with a readable reason.
 */
#include "platform/ui/Action.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/PopoverView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

using foundation::Error;
using foundation::Status;

namespace {

// Each refusal carries the same domain and code, so only the text tells them apart.
Error refused(const std::string& why) { return Error{"UiAction", 1, why}; }

// One table serves both directions: fromJson looks up by name, kindName searches by value. A new
// kind needs an entry here, or it can neither be parsed nor named.
const std::map<std::string, Action::Kind>& kindsByName() {
    static const std::map<std::string, Action::Kind> kinds = {
        {"tap", Action::Kind::Tap},                   {"longPress", Action::Kind::LongPress},
        {"swipeToDelete", Action::Kind::SwipeToDelete}, {"typeText", Action::Kind::TypeText},
        {"pressReturn", Action::Kind::PressReturn},   {"cancel", Action::Kind::Cancel},
        {"chooseButton", Action::Kind::ChooseButton}, {"rotate", Action::Kind::Rotate},
        {"touchOutside", Action::Kind::TouchOutside}, {"tapAccessory", Action::Kind::TapAccessory},
        {"scroll", Action::Kind::Scroll},
    };
    return kinds;
}

template <typename T>
std::shared_ptr<T> ancestorOfType(std::shared_ptr<View> view) {
    // The search starts with the view itself, so a caller who wants a strict ancestor passes the
    // superview. A null view simply yields null.
    for (; view; view = view->superview()) {
        if (auto typed = std::dynamic_pointer_cast<T>(view)) return typed;
    }
    return nullptr;
}

std::shared_ptr<PopoverView> topPopover(const Window& window) {
    // Only the window's direct children are looked at, from last to first, so with several
    // popovers open the last one in the child order wins.
    for (auto it = window.subviews().rbegin(); it != window.subviews().rend(); ++it) {
        if (auto popover = std::dynamic_pointer_cast<PopoverView>(*it)) return popover;
    }
    return nullptr;
}

// Touchable: in the window, shown, and taking touches all the way up.
bool acceptsTouches(const View& view) {
    if (!view.isVisibleInWindow()) return false;
    // The casts only give the walk a pointer type it can reassign to each superview; no view is
    // changed. One ancestor with interaction switched off is enough to block everything below it.
    for (auto v = std::const_pointer_cast<View>(std::static_pointer_cast<const View>(view.shared_from_this())); v; v = v->superview()) {
        if (!v->isUserInteractionEnabled()) return false;
    }
    return true;
}

template <typename Recognizer>
std::shared_ptr<Recognizer> recognizerOn(const std::shared_ptr<View>& start) {
    // The nearest view with an enabled recognizer of this type answers. A disabled one is passed
    // over and the search goes on upward, so an ancestor's recognizer can still take the gesture.
    for (auto view = start; view; view = view->superview()) {
        for (const auto& r : view->gestureRecognizers()) {
            if (auto typed = std::dynamic_pointer_cast<Recognizer>(r); typed && typed->isEnabled()) return typed;
        }
    }
    return nullptr;
}

// The checks run from views with their own answer to a tap down to plain ones, and the first match
// wins. Fields, search bars and controls come before the enclosing row, so a button inside a row
// is pressed instead of selecting the row. A row in turn comes before tap recognizers, and raw
// touches are the last resort.
Status tapView(const std::shared_ptr<View>& view) {
    if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) {
        auto table = ancestorOfType<TableView>(cell->superview());
        // The path is looked up at the moment of the tap, because a row may have moved or left the
        // table since its id was handed out.
        auto path = table ? table->indexPathForCell(*cell) : std::nullopt;
        if (!path) return refused("the row is no longer in its table");
        return table->tapRow(*path) ? Status() : refused("the table refused the tap");
    }
    if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
        return field->becomeFirstResponder() ? Status() : refused("the text field cannot take the focus");
    }
    if (auto search = std::dynamic_pointer_cast<SearchBar>(view)) {
        return search->beginEditing() ? Status() : refused("the search bar refused editing");
    }
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
        if (!control->isEnabled()) return refused("the control is disabled");
        control->simulateTap();
        return {};
    }
    // Inside a row, a tap on plain content selects the row.
    if (auto cell = ancestorOfType<TableViewCell>(view)) return tapView(cell);
    if (auto tap = recognizerOn<TapGestureRecognizer>(view)) {
        tap->report(GestureState::Ended);
        return {};
    }
    // With no better receiver, the view gets a touch that begins and ends at its middle: a 200 by
    // 40 view is touched at (100, 20).
    const std::vector<Touch> touches{Touch{view, {view->bounds().width / 2, view->bounds().height / 2}, 1}};
    view->touchesBegan(touches);
    view->touchesEnded(touches);
    return {};
}

// Bar items and tab items may be no views themselves, so they are handled before the cast to View.
// A bar item with a custom view passes the tap on to that view.
Status tapObject(Window& window, const std::shared_ptr<UiObject>& object) {
    if (auto item = std::dynamic_pointer_cast<BarButtonItem>(object)) {
        if (auto custom = item->customView()) return tapView(custom);
        if (!item->isEnabled()) return refused("the bar item is disabled");
        return item->press() ? Status() : refused("the bar item has no action");
    }
    if (auto tab = std::dynamic_pointer_cast<TabBarItem>(object)) {
        // The item is matched against the items of each tab bar in the window, depth first, to
        // find the bar that holds it. The lambda calls itself, which is why it is kept in a
        // std::function and captures by reference.
        std::function<std::shared_ptr<TabBar>(const std::shared_ptr<View>&)> findBar = [&](const std::shared_ptr<View>& v) -> std::shared_ptr<TabBar> {
            if (auto bar = std::dynamic_pointer_cast<TabBar>(v)) {
                for (const auto& item : bar->items()) {
                    if (item == tab) return bar;
                }
            }
            for (const auto& child : v->subviews()) {
                if (auto found = findBar(child)) return found;
            }
            return nullptr;
        };
        auto bar = findBar(std::static_pointer_cast<View>(window.shared_from_this()));
        if (!bar || !acceptsTouches(*bar)) return refused("the tab bar is not on screen");
        return bar->tapItem(tab) ? Status() : refused("the tab is disabled");
    }
    auto view = std::dynamic_pointer_cast<View>(object);
    if (!view) return refused("the element cannot be tapped");
    if (!acceptsTouches(*view)) return refused("the element is hidden or does not take touches");
    return tapView(view);
}

Status longPress(const std::shared_ptr<View>& view, const Action& action) {
    auto recognizer = recognizerOn<LongPressGestureRecognizer>(view);
    if (!recognizer) return refused("nothing there answers a long press");
    const double minimum = recognizer->minimumPressDuration();
    // Letting go before the minimum is a valid gesture that triggers nothing, so it reports
    // success and no state is sent.
    if (action.duration < minimum) return {};
    // A press reported after it has been held (as the page does) must not wait the minimum again.
    const double held = std::clamp(action.held, 0.0, action.duration);
    // With a minimum of 0.5 s, a duration of 1.2 and 0.4 already held, Began comes after 0.1 s and
    // Ended after 0.8. With 0.7 held the minimum has already passed, so Began is due at once and
    // Ended after 0.5.
    const double began = std::max(0.0, minimum - held);
    auto& loop = foundation::RunLoop::main();
    // The lambdas hold the recognizer by shared_ptr, so it outlives its view if that is removed
    // before the reports run. The window is not captured.
    loop.postDelayed(foundation::Seconds(began), [recognizer] { recognizer->report(GestureState::Began); }, "long press began");
    loop.postDelayed(foundation::Seconds(std::max(began, action.duration - held)),
                     [recognizer, movements = action.movements] {
                         // The movements are not spread over time: each Changed is reported in one
                         // go right before Ended.
                         for (int i = 0; i < movements; ++i) recognizer->report(GestureState::Changed);
                         recognizer->report(GestureState::Ended);
                     },
                     "long press ended");
    return {};
}

// The page can only scroll within the content; an offset past either end stops at that end.
Status scroll(const std::shared_ptr<View>& view, Point offset) {
    auto scrollView = std::dynamic_pointer_cast<ScrollView>(view);
    if (!scrollView) return refused("the element does not scroll");
    if (!scrollView->isScrollEnabled() || !acceptsTouches(*scrollView)) return refused("the element does not take touches");
    const Size content = scrollView->contentSize();
    const Rect shown = scrollView->bounds();
    // The extent is how far the content exceeds the visible part. Content 1000 high in a view of
    // 400 gives 600, so 750 becomes 600 and -20 becomes 0. Content smaller than the view gives a
    // negative extent, raised to 0 because clamp needs its upper bound not below the lower.
    // Infinite and NaN values become 0 too.
    const auto within = [](double value, double extent) { return std::isfinite(value) ? std::clamp(value, 0.0, std::max(0.0, extent)) : 0.0; };
    const Point clamped{within(offset.x, content.width - shown.width), within(offset.y, content.height - shown.height)};
    // An offset that is already in place is not set again, so setContentOffset runs only for a
    // real change.
    if (clamped.x != scrollView->contentOffset().x || clamped.y != scrollView->contentOffset().y) scrollView->setContentOffset(clamped);
    return {};
}

// The sheet showing in a popover on top of everything, if that is what a touch outside would close.
std::shared_ptr<ActionSheet> popoverSheet(const Window& window) {
    auto sheet = std::dynamic_pointer_cast<ActionSheet>(window.modalBlocker());
    return sheet && sheet->isInPopover() ? sheet : nullptr;
}

// Whether the element lies inside `container`: a view among its descendants, or an item of a bar that
// is one (a popover's own Back and Cancel).
bool shownInside(const std::shared_ptr<UiObject>& object, const View& container) {
    if (auto view = std::dynamic_pointer_cast<View>(object)) return view->isDescendantOfView(container);
    // Bar items are not in the view tree, so each view's auxiliary objects are searched as well,
    // going down through all children until the element turns up.
    const std::function<bool(const View&)> holds = [&](const View& view) {
        for (const auto& auxiliary : view.auxiliaryObjects()) {
            if (auxiliary == object) return true;
        }
        for (const auto& child : view.subviews()) {
            if (holds(*child)) return true;
        }
        return false;
    };
    return holds(container);
}

// Without a modal box everything is reachable. With one, only views beneath it pass; an element
// that is no view, such as a bar item, is always outside.
bool insideModal(Window& window, const std::shared_ptr<UiObject>& object) {
    auto blocker = window.modalBlocker();
    if (!blocker) return true;
    auto view = std::dynamic_pointer_cast<View>(object);
    return view && view->isDescendantOfView(*blocker);
}

}  // namespace

const char* Action::kindName(Kind kind) {
    // The map is keyed by name, so finding a kind means walking it. The returned pointer stays
    // valid because the map is static. Each kind has an entry, so the fallback is reached only by
    // a value outside the enum.
    for (const auto& [name, k] : kindsByName()) {
        if (k == kind) return name.c_str();
    }
    return "tap";
}

foundation::Result<Action> Action::fromJson(const nlohmann::json& json) {
    // Checked first because value() throws on JSON that is not an object.
    if (!json.is_object()) return refused("an action is a JSON object");
    auto kind = kindsByName().find(json.value("type", std::string()));
    if (kind == kindsByName().end()) return refused("unknown action type " + json.value("type", std::string("(none)")));
    Action action;
    action.kind = kind->second;
    // This field and the ones below are optional: a missing one, or one of the wrong JSON type,
    // keeps the default instead of failing. A target of -3 is not unsigned and stays 0, and an
    // index given as the string "2" stays -1.
    if (json.contains("target") && json["target"].is_number_unsigned()) action.target = json["target"].get<std::uint64_t>();
    if (json.contains("duration") && json["duration"].is_number()) action.duration = json["duration"].get<double>();
    if (json.contains("held") && json["held"].is_number()) action.held = json["held"].get<double>();
    if (json.contains("movements") && json["movements"].is_number_integer()) action.movements = json["movements"].get<int>();
    if (json.contains("text") && json["text"].is_string()) action.text = json["text"].get<std::string>();
    if (json.contains("index") && json["index"].is_number_integer()) action.index = json["index"].get<int>();
    if (json.contains("orientation") && json["orientation"].is_number_integer()) action.orientation = json["orientation"].get<int>();
    // The offset must be an array of exactly two numbers, x then y; the size is tested before the
    // elements are read.
    if (const auto offset = json.find("offset"); offset != json.end() && offset->is_array() && offset->size() == 2 &&
                                                 (*offset)[0].is_number() && (*offset)[1].is_number()) {
        action.offset = {(*offset)[0].get<double>(), (*offset)[1].get<double>()};
    }
    return action;
}

Status applyAction(Window& window, const Action& action) {
    // Rotating concerns the whole window, so it is settled before any element is looked up, even
    // while a box is showing. The range check keeps the cast to DeviceOrientation within 1 to 4.
    if (action.kind == Action::Kind::Rotate) {
        if (action.orientation < 1 || action.orientation > 4) return refused("orientation must be 1 to 4");
        window.rotate(static_cast<DeviceOrientation>(action.orientation));
        return {};
    }
    if (action.kind == Action::Kind::TouchOutside) {
        // A sheet in a popover is the modal blocker and so takes the touch ahead of any popover
        // view. Without one, a target of 0 means the top popover and another id must name a
        // popover view.
        if (auto sheet = popoverSheet(window)) {
            sheet->touchOutside();
            return {};
        }
        auto popover = action.target ? std::dynamic_pointer_cast<PopoverView>(Snapshot::find(window, action.target)) : topPopover(window);
        if (!popover || !popover->controller()) return refused("no popover is showing");
        popover->controller()->touchOutside();
        return {};
    }
    auto object = Snapshot::find(window, action.target);
    if (!object) return refused("no element with id " + std::to_string(action.target) + " is on screen");
    // This comes before the popover check, so a box has the first claim on the touch. Past this
    // point the element is either inside the box or no box is showing.
    if (!insideModal(window, object)) {
        // A sheet in a popover is closed by a touch anywhere else, which reaches nothing underneath.
        if (auto sheet = popoverSheet(window); sheet && action.kind != Action::Kind::Scroll) {
            sheet->touchOutside();
            return {};
        }
        return refused("a box is showing; only its buttons take touches");
    }
    auto view = std::dynamic_pointer_cast<View>(object);
    // Scrolling settles where the finger left the content; it is no touch that closes a popover.
    if (action.kind == Action::Kind::Scroll) return scroll(view, action.offset);
    // A touch beside a shown popover closes it instead of reaching what is underneath; a box shown
    // over the popover (a prompt it asked for) takes its own touches and leaves the popover open.
    auto popover = window.modalBlocker() ? nullptr : topPopover(window);
    // The touch is used up by closing the popover and success is returned, though the target
    // itself was never touched. Views the controller lets through, and elements inside the
    // popover, go on to the switch.
    if (popover && popover->controller() && !shownInside(object, *popover) && !(view && popover->controller()->passesThrough(*view))) {
        popover->controller()->touchOutside();
        return {};
    }
    switch (action.kind) {
        case Action::Kind::Tap: return tapObject(window, object);
        case Action::Kind::LongPress:
            if (!view || !acceptsTouches(*view)) return refused("the element is not on screen");
            return longPress(view, action);
        case Action::Kind::SwipeToDelete:
        case Action::Kind::TapAccessory: {
            // Any view within the row will do as the target, since the cell is searched upward
            // from it.
            auto cell = ancestorOfType<TableViewCell>(view);
            auto table = cell ? ancestorOfType<TableView>(cell->superview()) : nullptr;
            auto path = table ? table->indexPathForCell(*cell) : std::nullopt;
            // A path exists only if a cell was found, so testing it first keeps the cell from
            // being dereferenced when null.
            if (!path || !acceptsTouches(*cell)) return refused("the element is not a row on screen");
            const bool done = action.kind == Action::Kind::SwipeToDelete ? table->swipeToDeleteRow(*path) : table->tapAccessoryButton(*path);
            return done ? Status() : refused("the row does not allow that");
        }
        case Action::Kind::TypeText:
            if (auto field = std::dynamic_pointer_cast<TextField>(object)) {
                return field->typeText(action.text) ? Status() : refused("the text field refused the text");
            }
            if (auto search = std::dynamic_pointer_cast<SearchBar>(object)) {
                search->typeText(action.text);
                return {};
            }
            return refused("the element does not take text");
        case Action::Kind::PressReturn:
            if (auto field = std::dynamic_pointer_cast<TextField>(object)) {
                field->pressReturn();
                return {};
            }
            if (auto search = std::dynamic_pointer_cast<SearchBar>(object)) {
                search->pressSearch();
                return {};
            }
            return refused("the element has no return key");
        case Action::Kind::Cancel:
            if (auto search = std::dynamic_pointer_cast<SearchBar>(object)) {
                search->pressCancel();
                return {};
            }
            return refused("the element has no cancel button");
        case Action::Kind::ChooseButton:
            if (auto alert = std::dynamic_pointer_cast<AlertView>(object)) {
                return alert->pressButtonAtIndex(action.index) ? Status() : refused("the alert has no button " + std::to_string(action.index));
            }
            if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(object)) {
                return sheet->pressButtonAtIndex(action.index) ? Status() : refused("the sheet has no button " + std::to_string(action.index));
            }
            return refused("the element has no buttons to choose from");
        // These kinds have returned further up; they are listed so that the switch names every
        // kind.
        case Action::Kind::Scroll:
        case Action::Kind::Rotate:
        case Action::Kind::TouchOutside: break;
    }
    return refused("unsupported action");
}

}  // namespace platform::ui
