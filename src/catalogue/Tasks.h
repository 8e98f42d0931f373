#pragma once

#include "catalogue/CatalogueCommon.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One packing task (taskTable). The goods data are the task's own copy, not looked up.
struct TaskRow {
    qint64 id = 0;
    QString number;
    QString quantity; // decimal text as typed; stored as an integer
    QString packCode;
    QString packName;
    QString minGr;
    QString maxGr;
    QString tareGr;
};

namespace Tasks {

struct Validation {
    QStringList lines;
    TaskRow task; // the input with quantity and weights put back ("0" for an empty edit)
    bool ok() const { return lines.isEmpty(); }
};

bool TaskNumberExists(const QSqlDatabase &db, const QString &number, qint64 id);

// The editor's checks, in order; `editedId` is the edited row's id, 0 when adding.
Validation validate(const QSqlDatabase &db, const TaskRow &input, qint64 editedId);

int count(const QSqlDatabase &db);

// The task must have passed validate(): its quantity is stored as an integer.
// Each write is recorded in the audit trail (old and new values for a change).
qint64 insert(const QSqlDatabase &db, const TaskRow &task);
void update(const QSqlDatabase &db, const TaskRow &task);
// The spreadsheet import's insert: the import is recorded once, as a whole.
qint64 insertImported(const QSqlDatabase &db, const TaskRow &task);
std::optional<TaskRow> read(const QSqlDatabase &db, qint64 id);
// The row with this id as read() reads it (the grid's columns), for writers that take the stored
// values as they are.
QSqlQuery rowQuery(const QSqlDatabase &db, qint64 id);
// The first task (by id) with this number (a missing number counts as empty).
std::optional<qint64> firstIdOfNumber(const QSqlDatabase &db, const QString &number);
void remove(const QSqlDatabase &db, const QList<qint64> &ids);

// The grid's query, in stored order: id, number, quantity, packCode, packName, minGr, maxGr, tareGr.
QSqlQuery viewQuery(const QSqlDatabase &db);
QList<TaskRow> rows(const QSqlDatabase &db);

inline QString deleteCaption()
{
    return QStringLiteral("Удаление заданий из списка");
}
// A missing (NULL) quantity shows as 0.
QString deleteOneQuestion(const QString &number, const QVariant &quantity, const QString &packName);
QString deleteSeveralQuestion(int selected);

} // namespace Tasks
