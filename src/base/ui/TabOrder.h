#pragma once

#include <QList>

class QWidget;

// Where Tab and Shift+Tab take the focus.
namespace TabOrder {

// Tab and Shift+Tab leave a grid for the next or the previous control, as they do everywhere else
// in the window; the arrow keys, Home, End and the page keys move between its cells. (Qt's tables
// keep Tab for their cells, which traps a keyboard user in the first grid reached.) For every grid
// of the application, those made before the call and after it, in the main window and in its
// dialogs. Calling it again changes nothing.
void letTabLeaveGrids();

// Tab runs through the areas in the order given, each area's controls in the order they already
// had among themselves; an area may be a single control. Controls outside the areas keep their
// places before the first area.
void runThrough(const QList<QWidget *> &areas);

} // namespace TabOrder
