/*
 * Defines the questions a table asks to get its content. An implementer must supply the row count
 * and the cell for a row; the rest have defaults: one section, empty titles, every row editable,
 * and a commit that does nothing.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

// A forward declaration is enough because the methods take the table only by reference.
class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
    virtual std::string tableViewTitleForHeaderInSection(TableView&, int /*section*/) { return {}; }
    virtual std::string tableViewTitleForFooterInSection(TableView&, int /*section*/) { return {}; }
    virtual bool tableViewCanEditRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

}  // namespace platform::ui
