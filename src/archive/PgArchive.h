#pragma once

#include "archive/JournalArchive.h"
#include "db/PgConnection.h"

#include <memory>

// The archive shared by the workstations (and sites) of a company, on a PostgreSQL server.
//
// On the server the rows are partitioned by month of their weighing time (a month's partition is
// made by the first load that needs it; retention drops whole months), with a BRIN index on the
// time (rows arrive roughly in time order, so a few kilobytes of index find a shift among a year)
// and the identity (scalesCode, regId, time) as the primary key, which includes the partition
// column as PostgreSQL requires. A load streams its rows with COPY into a temporary staging table,
// then moves them with INSERT … SELECT … ON CONFLICT DO NOTHING: a batch sent again, or the same
// scale's period loaded by two workstations at once, adds nothing twice, and the per-hour
// summaries are updated from exactly the rows that went in, in the same transaction. Each load
// records the workstation and site that sent it.
namespace Archive {

// The workstation's outbox: its Archive.db, whose rows are sent in the order they were archived.
// The server keeps how far each outbox has been sent, in the same transaction as the rows, so a
// sender killed after the server's COMMIT but before it noted the send locally starts from the
// server's mark and sends nothing twice.
struct OutboxMark {
    QString outbox;         // the outbox's own id (a random id kept in its Archive.db)
    qint64 sentThrough = 0; // position of the last row sent
};

// What the PostgreSQL backend offers beyond the interface: loads that also move an outbox's mark.
class PgArchive : public JournalArchive
{
public:
    // Starts an append whose every commit() also sets the outbox's mark to `mark.sentThrough`
    // as given by setOutboxPosition() before that commit.
    virtual std::unique_ptr<Append> beginOutboxAppend(const Workstation &from, const QString &outbox) = 0;
    // How far the server has the outbox's rows; 0 when it has none of them.
    virtual qint64 outboxMark(const QString &outbox) = 0;
    // The workstations (host names) and sites that have sent loads, for the readers' filters.
    virtual QStringList hosts() = 0;
    virtual QStringList sites() = 0;
    // Whether the connection still stands (false once a call found it lost).
    virtual bool connected() const = 0;
};

// The outbox position an append made by beginOutboxAppend() records at its next commit().
void setOutboxPosition(Append &append, qint64 position);

// Adds one archived row as it is (the outbox hands rows read back from Archive.db).
void addArchivedRow(Append &append, const ArchivedRow &row);

// Connects (the connection takes `connectionName`), creates or upgrades the schema, and returns
// the archive; `site` is recorded with every load made through it. Throws ArchiveUnavailable
// naming the server when it cannot be reached or refuses the login, VesotrekError when the
// schema cannot be brought up to date.
std::unique_ptr<PgArchive> openPgArchive(const Pg::ServerSettings &settings, const QString &site,
                                         const QString &connectionName = QStringLiteral("archive-pg"));

} // namespace Archive
