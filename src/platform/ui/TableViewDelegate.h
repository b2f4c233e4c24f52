/*
 * Defines the optional hooks through which a table asks for heights and editing styles and reports
 * display, selection and accessory taps. Every method has a default, so an implementer overrides
 * just what it needs.
 */
#pragma once

#include <memory>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

class TableView;

// Heights answer a negative number for "use the table's own".
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual double tableViewHeightForRowAtIndexPath(TableView&, IndexPath) { return -1; }
    virtual double tableViewHeightForHeaderInSection(TableView&, int /*section*/) { return -1; }
    virtual double tableViewHeightForFooterInSection(TableView&, int /*section*/) { return -1; }
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
    // Rows offer deletion unless this is overridden; return None for rows that should offer no
    // editing action.
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
};

}  // namespace platform::ui
