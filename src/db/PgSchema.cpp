/*
 * Keeps each component's tables on the server at the version its steps describe, and records that
 * version in vesotrek_schema. upgradeSchema first compares the stored version without a lock. Only
 * when it differs does it take a transaction-scoped advisory lock and re-read the version under
 * it. It then runs the missing steps and writes the version row in that one transaction, so a
 * failure rolls all of it back and releases the lock.
 */
#include "db/PgSchema.h"

#include "base/Error.h"
#include "db/Statement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Pg {

namespace {

// The advisory lock every upgrade holds for its transaction; any fixed number would do.
constexpr qint64 kSchemaLock = 0x5665736f7472656bLL; // "Vesotrek"

void runOrThrow(QSqlQuery &query, const QString &statement, const QString &component)
{
    // The message names the component and gives the server's own text of the failure.
    if (!query.exec(statement))
        throw VesotrekError(QStringLiteral("Схема \"%1\" на сервере не обновлена: %2")
                                .arg(component, query.lastError().databaseText().trimmed()));
}

} // namespace

int schemaVersion(const QSqlDatabase &db, const QString &component)
{
    // Before the first upgrade the table does not exist, and that counts as version 0.
    if (Db::scalar(db, QStringLiteral("SELECT to_regclass('vesotrek_schema') IS NOT NULL")) == 0)
        return 0;
    return int(Db::scalar(db, QStringLiteral("SELECT version FROM vesotrek_schema WHERE component = ?"), {component}));
}

void upgradeSchema(const QSqlDatabase &db, const QString &component, const std::vector<SchemaStep> &steps)
{
    // Steps are taken as listed, in rising order; the target is the last one's version, and an
    // empty list means 0.
    const int target = steps.empty() ? 0 : steps.back().version;
    // A quick look first: on every start but the first the schema is up to date, and taking the
    // lock would make the workstations starting together wait for one another.
    const int seen = schemaVersion(db, component);
    // Equal versions leave the server untouched. A differing one, older or newer, goes on to the
    // locked check below.
    if (seen == target)
        return;

    QSqlDatabase connection = db;
    if (!connection.transaction())
        throw VesotrekError(connection.lastError().text());
    try {
        QSqlQuery query(db);
        // The lock is held until commit or rollback, so a second workstation waits here and then
        // reads the version the first one wrote.
        runOrThrow(query, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock), component);
        runOrThrow(query,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS vesotrek_schema (component text PRIMARY KEY, "
                                  "version integer NOT NULL, upgraded_at timestamptz NOT NULL DEFAULT now())"),
                   component);
        // The version is read again under the lock, because the quick look may be out of date once
        // another upgrade has committed.
        const int stored = schemaVersion(db, component);
        if (stored > target)
            throw VesotrekError(QStringLiteral("Схема \"%1\" на сервере версии %2 создана более новой программой "
                                               "(эта знает версию %3): обновите программу на этом рабочем месте")
                                    .arg(component)
                                    .arg(stored)
                                    .arg(target));
        for (const SchemaStep &step : steps) {
            // With steps 1, 2 and 3 and a stored version of 1, only steps 2 and 3 run, and 3 is
            // written.
            if (step.version <= stored)
                continue;
            for (const QString &statement : step.statements)
                runOrThrow(query, statement, component);
        }
        if (stored < target)
            Db::run(db,
                    QStringLiteral(
                        "INSERT INTO vesotrek_schema (component, version) VALUES (?, ?) "
                        "ON CONFLICT (component) DO UPDATE SET version = excluded.version, upgraded_at = now()"),
                    {component, target});
        if (!connection.commit())
            throw VesotrekError(connection.lastError().text());
    } catch (...) {
        // Rolling back also releases the advisory lock, and the exception goes on to the caller.
        connection.rollback();
        throw;
    }
}

} // namespace Pg
