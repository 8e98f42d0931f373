#pragma once

#include "db/PgConnection.h"

#include <QDateTime>
#include <QString>

#include <memory>

class AuditTrail;
class PgAuditStore;
class SqliteAuditStore;

// With a shared archive set, the trail is kept on its server too. Events are always recorded in
// the workstation's own Archive.db first (recording never waits for the network and works while
// the server is down); sending copies each chain from there, in order of seq, from where the
// server's copy ends. Each server transaction carries a stretch of the chain with the payloads
// its uploads kept and the checkpoints it reaches, so a send cut anywhere loses nothing and a
// stretch sent again adds nothing. A server whose copy parts from this workstation's chain gets
// nothing more and the send says so.
namespace Audit {

// How far the server's copy is behind this workstation's trail.
struct TrailBacklog {
    qint64 events = 0;
    QDateTime since; // when the oldest unsent event was recorded (UTC); invalid when none

    bool isEmpty() const { return events == 0; }
    // "Журнал действий на сервере отстает: 12 событий с 14.12.2026 10:15", or empty.
    QString text() const;
};

struct TrailSend {
    qint64 events = 0;      // events the server took
    qint64 checkpoints = 0; // checkpoints sent
    TrailBacklog left;
};

// Unsent events by the marks this workstation keeps (no server needed).
TrailBacklog trailBacklog(SqliteAuditStore &local, const QString &server);

// Sends every chain the local store holds, `batchEvents` events per transaction. Throws
// Pg::ServerUnavailable when the server goes away, VesotrekError otherwise; what the server
// committed before stays sent.
TrailSend sendTrail(SqliteAuditStore &local, PgAuditStore &server, int batchEvents = 5000);

// The whole round on connections of its own (any thread): opens the trail file and the
// server, sends, closes both. Throws like sendTrail; a file that cannot be opened throws
// VesotrekError naming it.
TrailSend sendTrailFile(const QString &archiveFile, const Pg::ServerSettings &server);
// The backlog read from the trail file alone.
TrailBacklog trailBacklogOfFile(const QString &archiveFile, const Pg::ServerSettings &server);

// This workstation's chain as the server keeps it, with this workstation's origin and key: its
// verify() checks the server's copy the way the local trail is checked. Throws like PgAuditStore.
std::unique_ptr<AuditTrail> openServerTrail(const Pg::ServerSettings &server, int workMode);

} // namespace Audit
