/*
 * Turns requests phrased by title, tag or index into Actions on one live window, so tests exercise
 * the same input path as real touches. A verb looks its target up, puts the target's object id
 * into an Action and passes it to apply, which settles the main run loop before returning, so the
 * next lookup sees the finished screen. Targets are looked up afresh on each call; the driver
 * itself keeps only the window and the names allowed in alerts. Failures are recorded without
 * ending the test, so the caller must look at the returned bool. Row verbs may scroll tables while
 * searching, whereas rowTitles and rowImage read only the cells the front table has now.
 */
#include "platform/ui/testing/UiDriver.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PopoverView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace platform::ui::testing {

namespace {

// Depth-first, topmost (last-drawn) first, so what covers the screen is found before what it covers.
template <typename T>
std::shared_ptr<T> findTopmost(const std::shared_ptr<View>& root, const std::function<bool(T&)>& match) {
    // The whole subtree is dropped here, so a visible child of a hidden or almost transparent
    // parent is not found either.
    if (root->isHidden() || root->alpha() <= 0.01) return nullptr;
    const auto& children = root->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto found = findTopmost<T>(*it, match)) return found;
    }
    // Tested after the children, so a match nested inside another match wins, and a container is
    // returned only when nothing within it matches.
    if (auto typed = std::dynamic_pointer_cast<T>(root); typed && match(*typed)) return typed;
    return nullptr;
}

// Walks parents before children and earlier siblings first, the reverse preference of findTopmost:
// what is drawn at the back comes first in the result. Callers that want the front one must
// reverse the list, as findRow does.
template <typename T>
std::vector<std::shared_ptr<T>> findAll(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<T>> out;
    // A std::function rather than a plain lambda, because the walk calls itself by name. It
    // captures by reference, which holds since it is only used within this call.
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        if (v->isHidden() || v->alpha() <= 0.01) return;
        if (auto typed = std::dynamic_pointer_cast<T>(v)) out.push_back(typed);
        for (const auto& child : v->subviews()) walk(child);
    };
    walk(root);
    return out;
}

}  // namespace

// The window must not be null, as the methods dereference it directly. The driver shares
// ownership, so the window lives at least as long as the driver.
UiDriver::UiDriver(std::shared_ptr<Window> window) : m_window(std::move(window)) {}

std::string UiDriver::screenTree() const { return Snapshot::ofWindow(*m_window).dump(2); }

// Records a failure but returns normally, so the alert can still be read or answered afterwards.
void UiDriver::checkShownWords(const AlertView& alert) const {
    // The program's scratch names and the home's path are the log's words, never the person's.
    constexpr std::string_view kScratchMarks[] = {".arriving-", ".replacing-", ".sync deleting "};
    // The line break keeps the end of the title and the start of the message from forming a mark
    // together.
    std::string shown = alert.title() + "\n" + alert.message();
    // Allowed names are cut out before the marks are looked for. With "a.arriving-b" allowed, the
    // title "Delete a.arriving-b?" becomes "Delete ?" and raises nothing, while a mark elsewhere
    // in the alert is still caught. The search resumes at the cut, so repeated names go too.
    for (const auto& name : m_personsNames)
        for (auto at = shown.find(name); at != std::string::npos; at = shown.find(name, at)) shown.erase(at, name.size());
    for (const auto mark : kScratchMarks) {
        if (shown.find(mark) != std::string::npos)
            ADD_FAILURE() << "An alert shows a scratch name (\"" << mark << "\"):\n" << shown;
    }
    const std::string home = platform::foundation::AppHome::current().root().string();
    // Searching for an empty string succeeds at position 0, so without the first test an empty
    // home path would fail every alert.
    if (!home.empty() && shown.find(home) != std::string::npos)
        ADD_FAILURE() << "An alert shows the home's path " << home << ":\n" << shown;
}

// The result is always false, so a verb can report and give up in a single return statement.
bool UiDriver::fail(const std::string& what) const {
    ADD_FAILURE() << what << "\nScreen:\n" << screenTree();
    return false;
}

// A refused action is reported under the caller's description, and the run loop is then left
// alone. On success, work the action queued is run before returning.
bool UiDriver::apply(const Action& action, const std::string& what) {
    auto status = applyAction(*m_window, action);
    if (!status) return fail(what + ": " + status.error().message);
    foundation::RunLoop::main().runUntilIdle();
    return true;
}

// Unlike apply, a refusal is only returned and not recorded as a test failure, because findRow
// uses this to probe tables that may not hold the row.
bool UiDriver::scrollTable(TableView& table, double offset) {
    Action action{Action::Kind::Scroll, table.objectId()};
    // Only the vertical position changes; the horizontal offset is carried over.
    action.offset = {table.contentOffset().x, offset};
    if (!applyAction(*m_window, action)) return false;
    foundation::RunLoop::main().runUntilIdle();
    return true;
}

// Checks the cells a table has now before scrolling it, then pages down from the top. The first
// table holding the title wins, and it stays at the offset where the row was found. Null means no
// table gave up the row; reporting that is left to the caller.
std::shared_ptr<TableViewCell> UiDriver::findRow(const std::string& title) {
    const auto titled = [&](const TableView& table) -> std::shared_ptr<TableViewCell> {
        for (const auto& view : table.subviews()) {
            auto cell = std::dynamic_pointer_cast<TableViewCell>(view);
            // Only direct subviews of the table that carry an index path count as rows.
            if (cell && cell->indexPath() && !cell->isHidden() && cell->displayTitle() == title) return cell;
        }
        return nullptr;
    };
    // Tables under a showing popover or modal screen come last, being covered.
    auto tables = findAll<TableView>(m_window);
    std::reverse(tables.begin(), tables.end());
    for (const auto& table : tables) {
        // The largest useful offset. Content of 1000 in a table 400 high gives 600; content
        // shorter than the table gives 0 rather than a negative number.
        const double furthest = std::max(0.0, table->contentSize().height - table->bounds().height);
        const double start = table->contentOffset().y;
        auto cell = titled(*table);
        // The step is one table height but at least 1, since a table of zero height would
        // otherwise never advance and the loop would not end.
        for (double offset = 0; !cell && offset <= furthest; offset += std::max(1.0, table->bounds().height)) {
            if (!scrollTable(*table, offset)) break;
            cell = titled(*table);
        }
        if (!cell) {
            // A table without the row is sent back to where it stood, so searching it does not
            // disturb what the test sees later.
            scrollTable(*table, start);
            continue;
        }
        // Held in the margin beyond the edge is not yet on screen: bring it in.
        const Rect row = cell->frame();
        const Rect shown = table->bounds();
        // A row cut off at either edge counts as off screen too. The row goes to the top where
        // possible, limited by the end of the content: with content 1000 and height 400, a row at
        // 900 gives min(900, 600) = 600, which shows 600 to 1000 and so includes the row.
        if (row.y < shown.y || row.y + row.height > shown.y + shown.height) scrollTable(*table, std::min(row.y, furthest));
        return cell;
    }
    return nullptr;
}

bool UiDriver::tapRow(const std::string& title) {
    auto row = findRow(title);
    if (!row) return fail("no row titled \"" + title + "\"");
    return apply({Action::Kind::Tap, row->objectId()}, "tap row \"" + title + "\"");
}

bool UiDriver::longPressRow(const std::string& title, double seconds, int movements) {
    auto row = findRow(title);
    if (!row) return fail("no row titled \"" + title + "\"");
    Action action{Action::Kind::LongPress, row->objectId()};
    action.duration = seconds;
    action.movements = movements;
    if (!apply(action, "long press row \"" + title + "\"")) return false;
    // The clock moves by the same duration the action carries, and only once the press was
    // accepted. The second idle run then handles work that became due in that time.
    foundation::RunLoop::main().advanceBy(foundation::Seconds(seconds));
    foundation::RunLoop::main().runUntilIdle();
    return true;
}

bool UiDriver::swipeToDeleteRow(const std::string& title) {
    auto row = findRow(title);
    if (!row) return fail("no row titled \"" + title + "\"");
    return apply({Action::Kind::SwipeToDelete, row->objectId()}, "swipe to delete \"" + title + "\"");
}

bool UiDriver::tapAccessory(const std::string& title) {
    auto row = findRow(title);
    if (!row) return fail("no row titled \"" + title + "\"");
    return apply({Action::Kind::TapAccessory, row->objectId()}, "tap accessory of \"" + title + "\"");
}

bool UiDriver::tapButton(const std::string& title) {
    auto button = findTopmost<Button>(m_window, [&](Button& b) { return b.currentTitle() == title; });
    if (!button) return fail("no button titled \"" + title + "\"");
    return apply({Action::Kind::Tap, button->objectId()}, "tap button \"" + title + "\"");
}

bool UiDriver::tapButtonWithTag(int tag) {
    auto button = findTopmost<Button>(m_window, [&](Button& b) { return b.tag() == tag; });
    if (!button) return fail("no button with tag " + std::to_string(tag));
    return apply({Action::Kind::Tap, button->objectId()}, "tap button tagged " + std::to_string(tag));
}

bool UiDriver::tapBarButton(const std::string& title) {
    std::shared_ptr<UiObject> found;
    // Bar button items are reached through a bar's auxiliary objects, not as subviews, so the
    // search matches the bar and hands the item out through the captured variable. The view it
    // returns is not needed; answering true merely stops the walk at the first bar holding the
    // title.
    findTopmost<View>(m_window, [&](View& v) {
        if (!dynamic_cast<Toolbar*>(&v) && !dynamic_cast<NavigationBar*>(&v)) return false;
        for (const auto& object : v.auxiliaryObjects()) {
            auto item = std::dynamic_pointer_cast<BarButtonItem>(object);
            // There is no early exit, so if one bar has several items with this title, the last is
            // tapped.
            if (item && item->displayTitle() == title) found = item;
        }
        return static_cast<bool>(found);
    });
    if (!found) return fail("no bar button titled \"" + title + "\"");
    return apply({Action::Kind::Tap, found->objectId()}, "tap bar button \"" + title + "\"");
}

bool UiDriver::tapTabBarItem(const std::string& title) {
    // Bars come back to front here, so when two share a title the one drawn earlier is tapped.
    for (const auto& bar : findAll<TabBar>(m_window)) {
        for (const auto& item : bar->items()) {
            if (item->title() == title) return apply({Action::Kind::Tap, item->objectId()}, "tap tab \"" + title + "\"");
        }
    }
    return fail("no tab titled \"" + title + "\"");
}

bool UiDriver::tapTabBarItemWithTag(int tag) {
    for (const auto& bar : findAll<TabBar>(m_window)) {
        if (auto item = bar->itemWithTag(tag)) return apply({Action::Kind::Tap, item->objectId()}, "tap tab " + std::to_string(tag));
    }
    return fail("no tab tagged " + std::to_string(tag));
}

bool UiDriver::pressAlertButton(const std::string& title) {
    auto alerts = m_window->visibleAlerts();
    if (alerts.empty()) return fail("no alert is showing");
    checkShownWords(*alerts.back());
    const int index = alerts.back()->indexOfButtonTitled(title);
    if (index < 0) return fail("the alert has no button \"" + title + "\"");
    // The other overload fetches the newest alert again. No run loop turn happens in between, so
    // the index still belongs to the same alert.
    return pressAlertButton(index);
}

// The index is not range-checked here; if applyAction refuses it, apply reports that as the
// failure.
bool UiDriver::pressAlertButton(int index) {
    auto alerts = m_window->visibleAlerts();
    if (alerts.empty()) return fail("no alert is showing");
    checkShownWords(*alerts.back());
    Action action{Action::Kind::ChooseButton, alerts.back()->objectId()};
    action.index = index;
    return apply(action, "press alert button " + std::to_string(index));
}

bool UiDriver::typeIntoAlertField(const std::string& text, int fieldIndex) {
    auto alerts = m_window->visibleAlerts();
    if (alerts.empty()) return fail("no alert is showing");
    // Fields are numbered in tree order within the newest alert, so 0 is the first one the walk
    // meets.
    auto fields = findAll<TextField>(alerts.back());
    if (fieldIndex < 0 || fieldIndex >= static_cast<int>(fields.size())) return fail("the alert has no text field " + std::to_string(fieldIndex));
    Action action{Action::Kind::TypeText, fields[fieldIndex]->objectId()};
    action.text = text;
    return apply(action, "type into alert field");
}

bool UiDriver::chooseActionSheetButton(const std::string& title) {
    auto sheets = m_window->visibleActionSheets();
    if (sheets.empty()) return fail("no action sheet is showing");
    const int index = sheets.back()->indexOfButtonTitled(title);
    if (index < 0) return fail("the sheet has no button \"" + title + "\"");
    Action action{Action::Kind::ChooseButton, sheets.back()->objectId()};
    action.index = index;
    return apply(action, "choose sheet button \"" + title + "\"");
}

bool UiDriver::typeIntoSearchBar(const std::string& text) {
    auto bar = findTopmost<SearchBar>(m_window, [](SearchBar&) { return true; });
    if (!bar) return fail("no search bar on screen");
    Action action{Action::Kind::TypeText, bar->objectId()};
    action.text = text;
    return apply(action, "type into search bar");
}

bool UiDriver::tapOutsidePopover() {
    const auto sheets = m_window->visibleActionSheets();
    // A sheet can itself be shown in a popover, so the newest sheet is accepted when no popover
    // view is found.
    if (!shownPopover() && (sheets.empty() || !sheets.back()->isInPopover())) return fail("no popover is showing");
    // The touch is aimed at no particular element, so the object id is 0.
    return apply({Action::Kind::TouchOutside, 0}, "touch outside the popover");
}

bool UiDriver::rotate(InterfaceOrientation orientation) {
    Action action{Action::Kind::Rotate, 0};
    // The action carries a device orientation as an integer, so the requested interface
    // orientation is converted first.
    action.orientation = static_cast<int>(deviceOrientationFor(orientation));
    return apply(action, "rotate");
}

bool UiDriver::tapBack() {
    auto nav = topNavigationController();
    // A missing navigation controller and a bar without a visible back button both give null and
    // share one failure message.
    auto back = nav ? nav->navigationBar()->visibleBackButton() : nullptr;
    if (!back) return fail("no back button on screen");
    return apply({Action::Kind::Tap, back->objectId()}, "tap back");
}

bool UiDriver::tapView(const std::shared_ptr<View>& view) {
    if (!view) return fail("no view to tap");
    return apply({Action::Kind::Tap, view->objectId()}, "tap " + view->kind());
}

std::shared_ptr<NavigationController> UiDriver::topNavigationController() const {
    std::shared_ptr<NavigationController> found;
    findTopmost<View>(m_window, [&](View& v) {
        // Assigned anew at each view visited, and a failed cast resets it to null. It therefore
        // holds a controller only if the walk stopped on a match.
        found = std::dynamic_pointer_cast<NavigationController>(v.owningViewController());
        return static_cast<bool>(found);
    });
    return found;
}

std::string UiDriver::topControllerClassName() const {
    auto controllers = m_window->controllersOnScreen();
    // The list runs outermost first, so going backwards lets the innermost presenting controller
    // decide.
    for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) {
        if (auto presented = (*it)->presentedViewController()) {
            auto nav = std::dynamic_pointer_cast<NavigationController>(presented);
            // A presented navigation controller is named by its top screen; with nothing on its
            // stack, its own class name is used.
            return nav && nav->topViewController() ? nav->topViewController()->className() : presented->className();
        }
    }
    // Reached only when nothing is presented. The root controller answers last, and without one
    // the result is an empty string.
    if (auto nav = topNavigationController(); nav && nav->topViewController()) return nav->topViewController()->className();
    auto root = m_window->rootViewController();
    return root ? root->className() : std::string();
}

std::vector<std::string> UiDriver::navigationStack() const {
    std::vector<std::string> names;
    if (auto nav = topNavigationController()) {
        for (const auto& c : nav->viewControllers()) names.push_back(c->className());
    }
    return names;
}

std::optional<AlertInfo> UiDriver::visibleAlert() const {
    auto alerts = m_window->visibleAlerts();
    if (alerts.empty()) return std::nullopt;
    const auto& alert = *alerts.back();
    checkShownWords(alert);
    AlertInfo info{alert.title(), alert.message(), {}};
    // Titles are stored in index order, so a position in this list is the index that
    // pressAlertButton takes.
    for (int i = 0; i < alert.numberOfButtons(); ++i) info.buttons.push_back(alert.buttonTitleAtIndex(i));
    return info;
}

// Reads the front table alone and never scrolls, so a row that tapRow could reach by scrolling may
// be absent here.
std::vector<std::string> UiDriver::rowTitles() const {
    auto table = findTopmost<TableView>(m_window, [](TableView&) { return true; });
    std::vector<std::string> titles;
    if (!table) return titles;
    for (const auto& cell : table->visibleCells()) titles.push_back(cell->displayTitle());
    return titles;
}

Image UiDriver::rowImage(const std::string& title) const {
    auto table = findTopmost<TableView>(m_window, [](TableView&) { return true; });
    if (!table) return {};
    for (const auto& cell : table->visibleCells()) {
        if (cell->displayTitle() != title) continue;
        // The first cell with the title settles the answer, even when it has no image view.
        const auto icon = cell->existingImageView();
        return icon ? icon->image() : Image();
    }
    return {};
}

std::shared_ptr<PopoverController> UiDriver::shownPopover() const {
    // Only the window's direct subviews are examined, from the newest back, because popovers are
    // added there.
    for (auto it = m_window->subviews().rbegin(); it != m_window->subviews().rend(); ++it) {
        if (auto popover = std::dynamic_pointer_cast<PopoverView>(*it)) return popover->controller();
    }
    return nullptr;
}

std::optional<std::string> UiDriver::tabBadge(int tag) const {
    for (const auto& bar : findAll<TabBar>(m_window)) {
        // The first bar that has the tag decides; later bars are not consulted.
        if (auto item = bar->itemWithTag(tag)) return item->badgeValue();
    }
    return std::nullopt;
}

}  // namespace platform::ui::testing
