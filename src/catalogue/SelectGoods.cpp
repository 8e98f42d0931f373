/*
 * Builds the scales page selector's lines from the goods or task catalogue, in the fixed forms
 * that are stored per scale and parsed again.
 */
#include "catalogue/SelectGoods.h"

#include "catalogue/Goods.h"
#include "catalogue/Tasks.h"

namespace SelectGoods {

QString goodsEntry(const QString &code, const QString &name)
{
    // Example: code "12" and name "Milk" give "[12] Milk"; an empty code gives "Milk".
    return code.isEmpty() ? name : QStringLiteral("[") + code + QStringLiteral("] ") + name;
}

QString taskEntry(const QString &number, qint64 quantity, const QString &packName)
{
    if (number.isEmpty())
        return packName;
    // Example: number "T1", quantity 5 and packName "Box" give "[T1, 5 уп.] Box".
    return QStringLiteral("[") + number + QStringLiteral(", ") + QString::number(quantity) + QStringLiteral(" уп.] ")
           + packName;
}

std::optional<QStringList> selectGoodsBoxEntries(const QSqlDatabase &db, WorkMode mode)
{
    QStringList entries;
    switch (mode) {
    case WorkMode::UploadGoods:
        // The goods list always starts with the all-goods entry, so firstEntry is never empty in
        // this mode.
        entries << allGoodsEntry();
        for (const GoodsRow &goods : Goods::rows(db))
            entries << goodsEntry(goods.code, goods.name);
        return entries;
    case WorkMode::UploadTask:
        for (const TaskRow &task : Tasks::rows(db))
            entries << taskEntry(task.number, task.quantity.toLongLong(), task.packName);
        return entries;
    default:
        return std::nullopt;
    }
}

QString firstEntry(const QSqlDatabase &db, WorkMode mode)
{
    const std::optional<QStringList> entries = selectGoodsBoxEntries(db, mode);
    // value(0) gives an empty text when the task list is empty.
    return entries ? entries->value(0) : QString();
}

} // namespace SelectGoods
