/*
 * Wraps QSqlQuery so that any failure to prepare or run a statement becomes a VesotrekError
 * carrying the driver's message. run() is the shared path: insert(), scalar() and, through
 * scalar(), rowCount() all go through it and read one value back from the executed query.
 */
#include "db/Statement.h"

#include "base/Error.h"

#include <QSqlError>
#include <QVariant>

namespace Db {

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw VesotrekError(query.lastError().text());
}

void exec(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw VesotrekError(query.lastError().text());
}

QSqlQuery run(const QSqlDatabase &db, const QString &statement, const QVariantList &bound)
{
    QSqlQuery query(db);
    // Values are bound by position in list order, so their count and order must match the
    // statement's placeholders.
    if (!query.prepare(statement))
        throw VesotrekError(query.lastError().text());
    for (const QVariant &value : bound)
        query.addBindValue(value);
    exec(query);
    return query;
}

qint64 insert(const QSqlDatabase &db, const QString &statement, const QVariantList &bound)
{
    return run(db, statement, bound).lastInsertId().toLongLong();
}

qint64 scalar(const QSqlDatabase &db, const QString &statement, const QVariantList &bound)
{
    QSqlQuery query = run(db, statement, bound);
    return query.next() ? query.value(0).toLongLong() : 0;
}

int rowCount(const QSqlDatabase &db, const QString &table)
{
    return int(scalar(db, QStringLiteral("SELECT COUNT(*) FROM ") + table));
}

} // namespace Db
