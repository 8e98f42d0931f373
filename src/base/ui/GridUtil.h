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
