#pragma once

#include <QString>

#include <functional>

class QAbstractItemView;

// Shows a text in the middle of a grid while its model has no rows: how to add the first row, or
// that a search found nothing. The text is asked again whenever the rows change. The hint lets
// clicks through to the grid.
void ShowHintWhenEmpty(QAbstractItemView *grid, std::function<QString()> text);
