#include "catalogue/Tasks.h"

#include "db/Statement.h"

namespace Tasks {

namespace {

void checkInteger(const QString &label, QString &text, QStringList &lines)
{
    text = Catalogue::zeroIfEmpty(text);
    if (!Catalogue::isEditorInteger(text))
        lines << QStringLiteral("- %1: %2").arg(label, text);
}

void bindRow(QSqlQuery &query, const TTask &task)
{
    query.addBindValue(task.number);
    query.addBindValue(task.quantity.toLongLong());
    query.addBindValue(task.packCode);
    query.addBindValue(task.packName);
    query.addBindValue(task.minGr);
    query.addBindValue(task.maxGr);
    query.addBindValue(task.tareGr);
}

TTask fromQuery(const QSqlQuery &query)
{
    TTask task;
    task.id = query.value(0).toLongLong();
    task.number = query.value(1).toString();
    const QVariant quantity = query.value(2);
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

Validation validate(const QSqlDatabase &db, const TTask &input, qint64 editedId)
{
    Validation result{{}, input};
    QStringList &lines = result.lines;
    TTask &task = result.task;
    if (task.number.isEmpty())
        lines << QStringLiteral("- Номер задания: параметр не может быть пустым.");
    else if (TaskNumberExists(db, task.number, editedId))
        lines << QStringLiteral("- Задание с таким номером уже существует в базе. Введите другой номер задания.");
    checkInteger(QStringLiteral("Количество упаковок"), task.quantity, lines);
    if (task.packCode.isEmpty())
        lines << QStringLiteral("- Код товара: параметр не может быть пустым.");
    checkInteger(QStringLiteral("Минимальный вес, г"), task.minGr, lines);
    checkInteger(QStringLiteral("Максимальный вес, г"), task.maxGr, lines);
    if (lines.isEmpty() && task.maxGr.toLongLong() < task.minGr.toLongLong())
        lines << QStringLiteral("- Максимальный вес меньше минимального.");
    checkInteger(QStringLiteral("Вес тары, г"), task.tareGr, lines);
    return result;
}

int count(const QSqlDatabase &db)
{
    return Db::rowCount(db, QStringLiteral("taskTable"));
}

qint64 insert(const QSqlDatabase &db, const TTask &task)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    bindRow(query, task);
    Db::exec(query);
    return query.lastInsertId().toLongLong();
}

void update(const QSqlDatabase &db, const TTask &task)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE taskTable SET number = ?, quantity = ?, packCode = ?, packName = ?, "
                                 "minGr = ?, maxGr = ?, tareGr = ? WHERE id = ?"));
    bindRow(query, task);
    query.addBindValue(task.id);
    Db::exec(query);
}

std::optional<TTask> read(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, number, quantity, packCode, packName, minGr, maxGr, tareGr "
                                 "FROM taskTable WHERE id = ?"));
    query.addBindValue(id);
    Db::exec(query);
    if (!query.next())
        return std::nullopt;
    return fromQuery(query);
}

void remove(const QSqlDatabase &db, const QList<qint64> &ids)
{
    Catalogue::deleteRows(db, "taskTable", ids);
}

QSqlQuery viewQuery(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    Db::exec(query, QStringLiteral("SELECT id, number, quantity, packCode, packName, minGr, "
                                   "maxGr, tareGr FROM taskTable ORDER BY id"));
    return query;
}

QList<TTask> rows(const QSqlDatabase &db)
{
    QSqlQuery query = viewQuery(db);
    QList<TTask> list;
    while (query.next())
        list << fromQuery(query);
    return list;
}

QString deleteOneQuestion(const QString &number, const QVariant &quantity, const QString &packName)
{
    const QString quantityText = QString::number(quantity.isNull() ? 0 : quantity.toLongLong());
    return QStringLiteral("Удалить задание?\n\nНомер задания: %1\nКол-во упаковок: %2\nНаименование товара: %3")
        .arg(number, quantityText, packName);
}

QString deleteSeveralQuestion(int selected)
{
    return QStringLiteral("Удалить выбранные %1 заданий?").arg(selected);
}

} // namespace Tasks
