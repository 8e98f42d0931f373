#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Running one SQL statement on the Qt connection. Every function here has the same rule: a
// statement that cannot be prepared or run throws VesotrekError with the database's own message,
// which ends the user's action and reaches the window's error box. A caller that may go on past
// a failure (a start-up step, a display check) catches it and says why.
namespace Db {

// Runs a query that is already prepared and bound.
void exec(QSqlQuery &query);
// Runs a statement text that takes no values.
void exec(QSqlQuery &query, const QString &statement);

// Prepares the statement, binds the values in order and runs it. The query may feed a grid's
// model, so it is not forward-only.
QSqlQuery run(const QSqlDatabase &db, const QString &statement, const QVariantList &bound = {});

// Runs an INSERT like run() and returns the new row's id.
qint64 insert(const QSqlDatabase &db, const QString &statement, const QVariantList &bound);

// The first column of the first row as an integer; 0 when there is no row.
qint64 scalar(const QSqlDatabase &db, const QString &statement, const QVariantList &bound = {});

// The number of rows of a table (a name from the program, never from input).
int rowCount(const QSqlDatabase &db, const QString &table);

} // namespace Db
