#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

class QAbstractItemModel;
class QTableView;

// Role under which a grid's model gives a column's field name in its horizontal header data
// (SQL models give it through their record instead).
inline constexpr int FieldNameRole = Qt::UserRole + 100;

// The field name behind a column of the model, or an empty text.
QString columnFieldName(const QAbstractItemModel *model, int column);

// Gives the title caption to the first column whose field name equals the given name without
// regard to the case of Latin letters; does nothing when no column matches.
void SetColumnTitle(QTableView *grid, const QString &fieldName, const QString &caption);

// How many rows at most a column's content width is measured from: the rows on view first, then
// the rows below them. A journal of half a million rows is then sized as fast as a short one.
inline constexpr int kGridFitRows = 100;
// No column grows wider than this from its content alone; its title is always shown whole.
inline constexpr int kGridFitMaxContentWidth = 360;

// Sizes the grid's shown columns to their titles and contents, now and again whenever the model
// is reset with another number of rows (a load, a row added or deleted), so the user's own
// widths stay while the rows only change their values. The column stretchColumn (a model column;
// -1 for none) takes the width the viewport has left over, instead of the last column; it never
// becomes narrower than its own content. Calling it again for the same grid changes the column.
void FitColumnsToContents(QTableView *grid, int stretchColumn);
// The same, naming the stretching column by its field name (see columnFieldName).
void FitColumnsToContents(QTableView *grid, const QString &stretchField);
