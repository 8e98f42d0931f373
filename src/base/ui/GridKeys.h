#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractButton;
class QAbstractItemView;

// The keyboard of a grid whose rows have an editor: Enter on the current row opens it as a double
// click on that row does, Delete asks about the chosen rows and deletes them as the page's delete
// button does. Both only while the grid is enabled; Enter only on a row.
namespace GridKeys {

using OpenRow = std::function<void(const QModelIndex &)>;
using DeleteRows = std::function<void()>;

void install(QAbstractItemView *grid, OpenRow open, DeleteRows remove);

// The usual wiring: Enter is a double click on the current row (the grid's doubleClicked signal,
// so the page's own handler runs), Delete presses `deleteButton` while it is enabled.
void install(QAbstractItemView *grid, QAbstractButton *deleteButton);

} // namespace GridKeys
