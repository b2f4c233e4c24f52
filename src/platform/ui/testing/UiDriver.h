#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Action.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace platform::ui::testing {

struct AlertInfo {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

// What a test does to the screen, in a person's words. Every verb finds its element on screen,
// applies the same Action the page sends, then runs the main loop until idle (a long press also moves
// the virtual clock). A failed lookup or a refused action fails the test with the screen tree printed;
// verbs answer whether they succeeded so a test can stop early. A row verb scrolls the row's table to
// it first, as a person would, when the row is not on screen. An alert read or answered through the
// driver that shows one of the program's scratch names or the home's path fails the test.
class UiDriver {
public:
    explicit UiDriver(std::shared_ptr<Window> window);

    bool tapRow(const std::string& title);
    bool longPressRow(const std::string& title, double seconds = 2.5, int movements = 0);
    bool swipeToDeleteRow(const std::string& title);
    bool tapAccessory(const std::string& title);
    bool tapButton(const std::string& title);
    bool tapButtonWithTag(int tag);
    bool tapBarButton(const std::string& title);
    bool tapTabBarItem(const std::string& title);
    bool tapTabBarItemWithTag(int tag);
    bool pressAlertButton(const std::string& title);
    bool pressAlertButton(int index);
    bool typeIntoAlertField(const std::string& text, int fieldIndex = 0);
    bool chooseActionSheetButton(const std::string& title);
    bool typeIntoSearchBar(const std::string& text);
    bool tapOutsidePopover();
    bool rotate(InterfaceOrientation orientation);
    bool tapBack();
    bool tapView(const std::shared_ptr<View>& view);

    // Queries.
    std::string topControllerClassName() const;
    std::vector<std::string> navigationStack() const;
    std::optional<AlertInfo> visibleAlert() const;
    std::vector<std::string> rowTitles() const;
    // The image of the row's own image view in the topmost table; null when the row or its image
    // view is not there.
    Image rowImage(const std::string& title) const;
    std::shared_ptr<PopoverController> shownPopover() const;
    std::optional<std::string> tabBadge(int tag) const;
    std::string screenTree() const;

    Window& window() { return *m_window; }
    // A name the test's person gave an item that reads like one of the program's scratch names: an alert
    // naming it names their item, and is not taken for one showing a scratch name.
    void allowPersonsName(std::string name) { m_personsNames.push_back(std::move(name)); }

private:
    bool apply(const Action& action, const std::string& what);
    bool fail(const std::string& what) const;
    // Fails the test when an alert it reads or answers shows a scratch name or the home's path.
    void checkShownWords(const AlertView& alert) const;
    // The row with this title, scrolled onto the screen when its table holds it further up or down.
    std::shared_ptr<TableViewCell> findRow(const std::string& title);
    bool scrollTable(TableView& table, double offset);
    std::shared_ptr<NavigationController> topNavigationController() const;

    std::shared_ptr<Window> m_window;
    std::vector<std::string> m_personsNames;
};

}  // namespace platform::ui::testing
