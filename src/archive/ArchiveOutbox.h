#pragma once

#include "archive/PgArchive.h"

#include <QDateTime>
#include <QString>

typedef struct sqlite3 sqlite3;

// The workstation's Archive.db is the outbox of the shared archive: every import is archived
// here first, whether the server answers or not, and its rows are sent from here, oldest load
// first. Each server transaction carries whole loads and moves this outbox's mark on the server
// in the same COMMIT; the mark is then noted here too. So a send cut anywhere (the server
// stopped, the network dropped, the program killed) loses nothing: the loads after the mark are
// sent again, and the rows of a load the server already took are found by their identity and
// added nothing twice.
namespace Archive {

// How far the shared archive is behind this workstation.
struct OutboxBacklog {
    qint64 rows = 0; // archived here, not yet on the server
    QDateTime since; // when the oldest of them was archived; invalid when there are none

    bool isEmpty() const { return rows == 0; }
    // "Общий архив отстает: 1234 строк с 14.12.2026 10:15", or empty when it is up to date.
    QString text() const;
};

struct OutboxSend {
    qint64 loads = 0;    // loads sent
    AppendCounts counts; // what the server made of their rows
    OutboxBacklog left;  // what is still to send (after a failure)
};

class Outbox
{
public:
    // Opens Archive.db in `archiveFolder` on a connection of its own (any thread may hold one);
    // `server` names the shared archive (Pg::ServerSettings::describe()), which keeps a mark of
    // its own. Throws ArchiveUnavailable naming the file when it cannot be opened.
    Outbox(const QString &archiveFolder, const QString &server);
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    // The outbox's own id on the server (random, kept in Archive.db).
    QString id() const { return m_id; }
    OutboxBacklog backlog();
    // Sends everything after the mark, in transactions of about `batchRows` rows (whole loads;
    // one load larger than that goes alone). Throws ArchiveUnavailable when the server goes away,
    // VesotrekError otherwise; what was committed on the server before stays sent.
    OutboxSend send(PgArchive &server, const Workstation &from, Progress &progress, qint64 batchRows = 200000);

private:
    qint64 mark();
    void setMark(qint64 load);

    sqlite3 *m_db = nullptr;
    QString m_path;
    QString m_server;
    QString m_id;
};

} // namespace Archive
