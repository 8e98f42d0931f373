#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

// The tables of a shared store on a PostgreSQL server are created and upgraded by the program,
// one component at a time ("archive", "audit"): the table vesotrek_schema holds each component's
// version. A step only adds (tables, columns, indexes, functions); no step drops or rewrites data,
// so a server upgraded by a newer workstation keeps everything an older one sent.
namespace Pg {

struct SchemaStep {
    int version;            // what the component's version is once the step ran: 1, 2, …
    QStringList statements; // run in order, in the same transaction as the version's change
};

// Brings the component to the last step's version: runs the steps above the stored version in one
// transaction, under a lock that lets only one workstation upgrade at a time (the others wait and
// then find the work done). Throws VesotrekError when a step fails (nothing of the upgrade stays)
// and when the server holds a newer version than the steps know: a newer program made it, and
// this one must not write into tables it does not know.
void upgradeSchema(const QSqlDatabase &db, const QString &component, const std::vector<SchemaStep> &steps);

// The component's stored version; 0 when it has none yet.
int schemaVersion(const QSqlDatabase &db, const QString &component);

} // namespace Pg
