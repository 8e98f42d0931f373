/*
 * Keeps the operators catalogue in operatorTable: the editor's checks, the reads for the grid and
 * the editor, and the writes. insertImported is the bare insert that the spreadsheet import uses;
 * insert, update and remove add CatalogueAudit entries around their SQL. read and rows both map
 * result rows through fromQuery, so fromQuery's positions must follow the column order of
 * kColumns.
 */
#include "catalogue/Operators.h"

#include "catalogue/CatalogueAudit.h"
#include "db/Statement.h"

#include <QVariant>

namespace Operators {

namespace {

const QString kColumns = QStringLiteral("SELECT id, code, name, pin FROM operatorTable");

// Reads by position, so the order id, code, name, pin in kColumns must stay as it is.
OperatorRow fromQuery(const QSqlQuery &query)
{
    OperatorRow op;
    op.id = query.value(0).toLongLong();
    op.code = query.value(1).toString();
    op.name = query.value(2).toString();
    op.pin = query.value(3).toString();
    return op;
}

} // namespace

// Any non-empty PIN gives the same mask, whatever its length; an empty PIN gives an empty text.
QString maskedPin(const QString &pin)
{
    return pin.isEmpty() ? QString() : pinMask();
}

bool OperatorCodeExists(const QSqlDatabase &db, const QString &code, qint64 id)
{
    return Catalogue::valueExistsElsewhere(db, "operatorTable", "code", code, id);
}

bool OperatorPinExists(const QSqlDatabase &db, const QString &pin, qint64 id)
{
    return Catalogue::valueExistsElsewhere(db, "operatorTable", "pin", pin, id);
}

// Code and PIN are tested for emptiness first, and only a non-empty value is looked up as a
// duplicate, so each field adds at most one line. editedId leaves the edited row out of the
// duplicate search, so saving a row unchanged does not report its own code or PIN.
Validation validate(const QSqlDatabase &db, const OperatorRow &input, qint64 editedId)
{
    Validation result;
    QStringList &lines = result.lines;
    if (input.code.isEmpty())
        lines << QStringLiteral("- Код оператора: параметр не может быть пустым.");
    else if (OperatorCodeExists(db, input.code, editedId))
        lines << QStringLiteral("- Код оператора: оператор с таким кодом уже существует в базе. Введите другой код.");
    if (input.name.isEmpty())
        lines << QStringLiteral("- ФИО оператора: параметр не может быть пустым.");
    if (input.pin.isEmpty())
        lines << QStringLiteral("- PIN-код: параметр не может быть пустым.");
    else if (OperatorPinExists(db, input.pin, editedId))
        lines << QStringLiteral("- PIN-код: такой PIN-код уже существует в базе, требуется изменить.");
    return result;
}

int count(const QSqlDatabase &db)
{
    return Db::rowCount(db, QStringLiteral("operatorTable"));
}

bool limitReached(const QSqlDatabase &db)
{
    return count(db) >= kLimit;
}

qint64 insertImported(const QSqlDatabase &db, const OperatorRow &op)
{
    return Db::insert(db, QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES (?, ?, ?)"),
                      {op.code, op.name, op.pin});
}

// The audit values come from the input with the new id set, not from a read-back of the stored
// row.
qint64 insert(const QSqlDatabase &db, const OperatorRow &op)
{
    OperatorRow stored = op;
    stored.id = insertImported(db, op);
    CatalogueAudit::created(QStringLiteral("operators"), CatalogueAudit::values(stored));
    return stored.id;
}

void update(const QSqlDatabase &db, const OperatorRow &op)
{
    // Read before the write so the audit's before-values are the ones being replaced; when no row
    // has this id, the UPDATE still runs but nothing is recorded.
    const std::optional<OperatorRow> old = read(db, op.id);
    Db::run(db, QStringLiteral("UPDATE operatorTable SET code = ?, name = ?, pin = ? WHERE id = ?"),
            {op.code, op.name, op.pin, op.id});
    if (!old)
        return;
    QJsonObject before = CatalogueAudit::values(*old);
    QJsonObject after = CatalogueAudit::values(op);
    // The PIN itself stays out of the trail; that it changed does not.
    if (old->pin != op.pin)
        after.insert(QStringLiteral("pinChanged"), true);
    CatalogueAudit::changed(QStringLiteral("operators"), before, after);
}

std::optional<OperatorRow> read(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery query = Db::run(db, kColumns + QStringLiteral(" WHERE id = ?"), {id});
    if (!query.next())
        return std::nullopt;
    return fromQuery(query);
}

// Each row is read before the delete so the audit keeps its values; an id with no row is left out
// of the audit list but still passed to deleteRows, and the whole delete is recorded as one entry.
void remove(const QSqlDatabase &db, const QList<qint64> &ids)
{
    QList<QJsonObject> removed;
    for (const qint64 id : ids)
        if (const std::optional<OperatorRow> row = read(db, id))
            removed << CatalogueAudit::values(*row);
    Catalogue::deleteRows(db, "operatorTable", ids);
    CatalogueAudit::deleted(QStringLiteral("operators"), removed);
}

// Appends the ordering that Catalogue::orderBy builds for the sort from the code and name columns.
QSqlQuery viewQuery(const QSqlDatabase &db, CatalogueSort sort)
{
    return Db::run(db, kColumns + Catalogue::orderBy(sort, "code", "name"));
}

QList<OperatorRow> rows(const QSqlDatabase &db, CatalogueSort sort)
{
    QSqlQuery query = viewQuery(db, sort);
    QList<OperatorRow> list;
    while (query.next())
        list << fromQuery(query);
    return list;
}

QString deleteOneQuestion(const QVariant &code, const QString &name)
{
    // A NULL code shows as "0"; any other value shows through QVariant::toString, e.g. 17 as "17".
    const QString codeText = code.isNull() ? QStringLiteral("0") : code.toString();
    return QStringLiteral("Удалить оператора?\n\nКод: %1\nНаименование: %2").arg(codeText, name);
}

QString deleteSeveralQuestion(int selected)
{
    return QStringLiteral("Удалить выбранные %1 операторов?").arg(selected);
}

} // namespace Operators
