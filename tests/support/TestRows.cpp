/*
 * Turns each test-row builder into a TableRow, a table name with a map of column values, and
 * writes such rows with bound values. insertRow() builds one INSERT per row from the map's keys.
 * insertRows() wraps a list of rows in one transaction and gives up at the first failure.
 */
#include "TestRows.h"

#include "journal/JournalText.h"

#include <QSqlError>
#include <QSqlQuery>

TableRow Registration::row() const
{
    // A negative regId, the default, takes the number, so regId and number match unless a test
    // sets them apart; the kilogram columns come from the gram fields through GramsToKgText, so
    // they agree with them.
    return {QStringLiteral("reportTable"),
            {{QStringLiteral("regId"), regId < 0 ? number : regId},
             {QStringLiteral("number"), number},
             {QStringLiteral("datetime"), datetime},
             {QStringLiteral("scalesCode"), scalesCode},
             {QStringLiteral("operatorCode"), operatorCode},
             {QStringLiteral("operatorName"), operatorName},
             {QStringLiteral("taskNumber"), taskNumber},
             {QStringLiteral("taskQuantity"), taskQuantity},
             {QStringLiteral("packCode"), packCode},
             {QStringLiteral("packName"), packName},
             {QStringLiteral("weightGr"), weightGr},
             {QStringLiteral("minGr"), minGr},
             {QStringLiteral("maxGr"), maxGr},
             {QStringLiteral("tareGr"), tareGr},
             {QStringLiteral("weightKg"), GramsToKgText(weightGr)},
             {QStringLiteral("minKg"), GramsToKgText(minGr)},
             {QStringLiteral("maxKg"), GramsToKgText(maxGr)},
             {QStringLiteral("tareKg"), GramsToKgText(tareGr)}}};
}

TableRow RegisteredScale::row() const
{
    return {QStringLiteral("scales"),
            {{QStringLiteral("used"), used},
             {QStringLiteral("usedForRegs"), usedForRegs},
             {QStringLiteral("connection"), connection},
             {QStringLiteral("name"), name},
             {QStringLiteral("scalesCode"), scalesCode},
             {QStringLiteral("isOnline"), isOnline},
             {QStringLiteral("activeGoods"), activeGoods}}};
}

TableRow GoodsRecord::row() const
{
    // nameLowerCase is derived from name here, so a test sets only the name.
    return {table,
            {{QStringLiteral("isDefault"), isDefault},
             {QStringLiteral("code"), code},
             {QStringLiteral("name"), name},
             {QStringLiteral("nameLowerCase"), name.toLower()},
             {QStringLiteral("minGr"), minGr},
             {QStringLiteral("maxGr"), maxGr},
             {QStringLiteral("tareGr"), tareGr}}};
}

TableRow OperatorRecord::row() const
{
    return {table, {{QStringLiteral("code"), code}, {QStringLiteral("name"), name}, {QStringLiteral("pin"), pin}}};
}

TableRow TaskRecord::row() const
{
    return {QStringLiteral("taskTable"),
            {{QStringLiteral("number"), number},
             {QStringLiteral("quantity"), quantity},
             {QStringLiteral("packCode"), packCode},
             {QStringLiteral("packName"), packName},
             {QStringLiteral("minGr"), minGr},
             {QStringLiteral("maxGr"), maxGr},
             {QStringLiteral("tareGr"), tareGr}}};
}

namespace {

bool insertRow(QSqlDatabase &db, const TableRow &row)
{
    QStringList names;
    QStringList marks;
    // Column names come from the map's keys in its sorted order; the bound values below walk the
    // same map in the same order, so each ? meets its own column.
    for (auto it = row.columns.cbegin(); it != row.columns.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
    }
    QSqlQuery query(db);
    // Table and column names are spliced into the text; only the values go through placeholders.
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(row.table, names.join(u','), marks.join(u','));
    if (!query.prepare(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    for (const QVariant &value : row.columns)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

bool insertRows(QSqlDatabase db, const QList<TableRow> &rows)
{
    // When no transaction can be begun here, the rows are written without one, and nothing is
    // committed or rolled back here.
    const bool ownTransaction = db.transaction();
    for (const TableRow &row : rows) {
        if (!insertRow(db, row)) {
            // Rolling back drops the rows written before the failing one.
            if (ownTransaction)
                db.rollback();
            return false;
        }
    }
    // With its own transaction, the result is that of the commit.
    return !ownTransaction || db.commit();
}

bool insertRows(QSqlDatabase db, std::initializer_list<TableRow> rows)
{
    // Copies the braced list into a QList and takes the same path.
    return insertRows(db, QList<TableRow>(rows));
}
