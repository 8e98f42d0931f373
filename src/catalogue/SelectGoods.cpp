#include "catalogue/SelectGoods.h"

#include "db/Statement.h"

#include <QSqlQuery>
#include <QVariant>

namespace SelectGoods {

QString goodsEntry(const QString &code, const QString &name)
{
    return code.isEmpty() ? name : QStringLiteral("[") + code + QStringLiteral("] ") + name;
}

QString taskEntry(const QString &number, qint64 quantity, const QString &packName)
{
    if (number.isEmpty())
        return packName;
    return QStringLiteral("[") + number + QStringLiteral(", ") + QString::number(quantity)
           + QStringLiteral(" уп.] ") + packName;
}

std::optional<QStringList> selectGoodsBoxEntries(const QSqlDatabase &db, WorkMode mode)
{
    QStringList entries;
    QSqlQuery query(db);
    switch (mode) {
    case WorkMode::UploadGoods:
        entries << allGoodsEntry();
        Db::exec(query, QStringLiteral("SELECT code, name FROM packTable ORDER BY id"));
        while (query.next())
            entries << goodsEntry(query.value(0).toString(), query.value(1).toString());
        return entries;
    case WorkMode::UploadTask:
        Db::exec(query, QStringLiteral("SELECT number, quantity, packName FROM taskTable ORDER BY id"));
        while (query.next())
            entries << taskEntry(query.value(0).toString(), query.value(1).toLongLong(),
                                 query.value(2).toString());
        return entries;
    default:
        return std::nullopt;
    }
}

} // namespace SelectGoods
