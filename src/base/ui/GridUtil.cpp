#include "base/ui/GridUtil.h"

#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

QString columnFieldName(const QAbstractItemModel *model, int column)
{
    if (const auto *sql = qobject_cast<const QSqlQueryModel *>(model))
        return sql->record().fieldName(column);
    return model->headerData(column, Qt::Horizontal, FieldNameRole).toString();
}

namespace {
bool sameLatinCaseInsensitive(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x += 32;
        if (y >= u'A' && y <= u'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

void SetColumnTitle(QTableView *grid, const QString &fieldName, const QString &caption)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (sameLatinCaseInsensitive(columnFieldName(model, column), fieldName)) {
            model->setHeaderData(column, Qt::Horizontal, caption, Qt::DisplayRole);
            return;
        }
    }
}
