/*
 * Keeps the packing tasks in taskTable: validate for the editor, insertImported as the bare
 * insert, insert, update and remove wrapping their writes with CatalogueAudit entries, and
 * rowQuery and viewQuery feeding fromQuery. The quantity travels as text in TaskRow, is written as
 * an integer by rowValues and read back as digits by fromQuery. Every audit entry is built from
 * rows read from the table, after the write for insert and update and before it for remove.
 */
#include "catalogue/Tasks.h"

#include "catalogue/CatalogueAudit.h"
#include "db/Statement.h"

namespace Tasks {

namespace {

const QString kColumns =
    QStringLiteral("SELECT id, number, quantity, packCode, packName, minGr, maxGr, tareGr FROM taskTable");

// number, quantity, packCode, packName, minGr, maxGr, tareGr.
QVariantList rowValues(const TaskRow &task)
{
    // QString::toLongLong gives 0 for text that is no number, so an empty quantity is stored as 0
    // and "12" as 12; this order matches the placeholders of both the INSERT and the UPDATE.
    return {task.number, task.quantity.toLongLong(), task.packCode, task.packName, task.minGr, task.maxGr, task.tareGr};
}

TaskRow fromQuery(const QSqlQuery &query)
{
    TaskRow task;
    task.id = query.value(0).toLongLong();
    task.number = query.value(1).toString();
    const QVariant quantity = query.value(2);
    // A NULL quantity becomes an empty text, not "0"; any other stored value is printed back as a
    // whole number.
    task.quantity = quantity.isNull() ? QString() : QString::number(quantity.toLongLong());
    task.packCode = query.value(3).toString();
    task.packName = query.value(4).toString();
    task.minGr = query.value(5).toString();
    task.maxGr = query.value(6).toString();
    task.tareGr = query.value(7).toString();
    return task;
}

} // namespace

bool TaskNumberExists(const QSqlDatabase &db, const QString &number, qint64 id)
{
    return Catalogue::valueExistsElsewhere(db, "taskTable", "number", number, id);
}

// The result starts as a copy of the input, and the integer checks get fields of result.task, so
// any text they put back ends up in the returned row. The lines come in field order: number,
// quantity, goods code, minimum, maximum, the maximum-below-minimum line, tare.
Validation validate(const QSqlDatabase &db, const TaskRow &input, qint64 editedId)
{
    Validation result{{}, input};
    QStringList &lines = result.lines;
    TaskRow &task = result.task;
    if (task.number.isEmpty())
        lines << QStringLiteral("- Номер задания: параметр не может быть пустым.");
    else if (TaskNumberExists(db, task.number, editedId))
        lines << QStringLiteral("- Задание с таким номером уже существует в базе. Введите другой номер задания.");
    Catalogue::checkEditorInteger(QStringLiteral("Количество упаковок"), task.quantity, lines);
    if (task.packCode.isEmpty())
        lines << QStringLiteral("- Код товара: параметр не может быть пустым.");
    Catalogue::checkEditorInteger(QStringLiteral("Минимальный вес, г"), task.minGr, lines);
    Catalogue::checkEditorInteger(QStringLiteral("Максимальный вес, г"), task.maxGr, lines);
    // Compared only when nothing earlier failed, so both weights hold checked integers. Example:
    // minGr "500" and maxGr "300" add this line, while equal values do not. A problem with the
    // tare alone never hides this line, because the tare is checked after it.
    if (lines.isEmpty() && task.maxGr.toLongLong() < task.minGr.toLongLong())
        lines << QStringLiteral("- Максимальный вес меньше минимального.");
    Catalogue::checkEditorInteger(QStringLiteral("Вес тары, г"), task.tareGr, lines);
    return result;
}

int count(const QSqlDatabase &db)
{
    return Db::rowCount(db, QStringLiteral("taskTable"));
}

qint64 insertImported(const QSqlDatabase &db, const TaskRow &task)
{
    return Db::insert(db,
                      QStringLiteral("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      rowValues(task));
}

qint64 insert(const QSqlDatabase &db, const TaskRow &task)
{
    const qint64 id = insertImported(db, task);
    // As stored: the quantity is kept as an integer.
    if (const std::optional<TaskRow> stored = read(db, id))
        CatalogueAudit::created(QStringLiteral("tasks"), CatalogueAudit::values(*stored));
    return id;
}

void update(const QSqlDatabase &db, const TaskRow &task)
{
    // The old row is read before the write and the new row after it, so the audit compares stored
    // values on both sides; if either read finds no row, nothing is recorded.
    const std::optional<TaskRow> old = read(db, task.id);
    Db::run(db,
            QStringLiteral("UPDATE taskTable SET number = ?, quantity = ?, packCode = ?, packName = ?, "
                           "minGr = ?, maxGr = ?, tareGr = ? WHERE id = ?"),
            rowValues(task) << task.id);
    const std::optional<TaskRow> stored = read(db, task.id);
    if (old && stored)
        CatalogueAudit::changed(QStringLiteral("tasks"), CatalogueAudit::values(*old), CatalogueAudit::values(*stored));
}

QSqlQuery rowQuery(const QSqlDatabase &db, qint64 id)
{
    return Db::run(db, kColumns + QStringLiteral(" WHERE id = ?"), {id});
}

// When several rows share the number, ORDER BY id LIMIT 1 returns the one with the lowest id; no
// match gives std::nullopt.
std::optional<qint64> firstIdOfNumber(const QSqlDatabase &db, const QString &number)
{
    // A null text would reach SQL as NULL, which equals nothing; the selector's empty number
    // matches an empty column.
    QSqlQuery query = Db::run(db,
                              QStringLiteral("SELECT id FROM taskTable WHERE COALESCE(number, '') = ? "
                                             "ORDER BY id LIMIT 1"),
                              {number.isNull() ? QVariant(QStringLiteral("")) : QVariant(number)});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

std::optional<TaskRow> read(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery query = rowQuery(db, id);
    if (!query.next())
        return std::nullopt;
    return fromQuery(query);
}

// Each row's values are read before the delete so the audit keeps them; ids with no row are
// skipped there but still passed to deleteRows, and the whole delete is recorded once.
void remove(const QSqlDatabase &db, const QList<qint64> &ids)
{
    QList<QJsonObject> removed;
    for (const qint64 id : ids)
        if (const std::optional<TaskRow> row = read(db, id))
            removed << CatalogueAudit::values(*row);
    Catalogue::deleteRows(db, "taskTable", ids);
    CatalogueAudit::deleted(QStringLiteral("tasks"), removed);
}

QSqlQuery viewQuery(const QSqlDatabase &db)
{
    // Stored order is id order; the task grid has no other sort.
    return Db::run(db, kColumns + QStringLiteral(" ORDER BY id"));
}

QList<TaskRow> rows(const QSqlDatabase &db)
{
    QSqlQuery query = viewQuery(db);
    QList<TaskRow> list;
    while (query.next())
        list << fromQuery(query);
    return list;
}

QString deleteOneQuestion(const QString &number, const QVariant &quantity, const QString &packName)
{
    // Example: a NULL quantity prints as "Кол-во упаковок: 0"; any other value prints as a whole
    // number.
    const QString quantityText = QString::number(quantity.isNull() ? 0 : quantity.toLongLong());
    return QStringLiteral("Удалить задание?\n\nНомер задания: %1\nКол-во упаковок: %2\nНаименование товара: %3")
        .arg(number, quantityText, packName);
}

QString deleteSeveralQuestion(int selected)
{
    return QStringLiteral("Удалить выбранные %1 заданий?").arg(selected);
}

} // namespace Tasks
