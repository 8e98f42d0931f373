/*
 * Measures and sends the part of each workstation's local trail that a server copy lacks.
 * trailBacklog reads only local marks: for each workstation, the seq sent through, which sendTrail
 * records after each committed batch under the server's describe() text, is compared with the
 * chain's head. sendTrail first checks that the server's copy is a prefix of the local chain, then
 * sends stretches with their kept payloads and checkpoints. The file variants open their own
 * uniquely named connections and remove them afterwards.
 */
#include "audit/AuditServerSync.h"

#include "audit/AuditTrail.h"
#include "audit/PgAuditStore.h"
#include "audit/SqliteAuditStore.h"
#include "base/DataFolder.h"
#include "base/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>

#include <atomic>
#include <set>

namespace Audit {

QString TrailBacklog::text() const
{
    if (isEmpty())
        return {};
    QString text = QStringLiteral("Журнал действий на сервере отстает: %1 событий").arg(events);
    if (since.isValid())
        text += QStringLiteral(" с ") + since.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return text;
}

// Sums head minus sent-through over all workstations. since is the earliest recording time among
// each workstation's first unsent event, for example seq 41 when 40 were sent.
TrailBacklog trailBacklog(SqliteAuditStore &local, const QString &server)
{
    TrailBacklog backlog;
    for (const QString &workstation : local.workstations()) {
        const qint64 sent = local.sentThrough(server, workstation);
        const qint64 head = local.head(workstation).events;
        if (head <= sent)
            continue;
        backlog.events += head - sent;
        const QList<AuditEvent> first = local.chainAfter(workstation, sent, 1);
        if (!first.isEmpty() && (!backlog.since.isValid() || first.first().time < backlog.since))
            backlog.since = first.first().time;
    }
    return backlog;
}

namespace {

// The payloads the events' uploads kept, each once.
void addPayloads(SqliteAuditStore &local, const QList<AuditEvent> &events, PgAuditStore::Batch &batch)
{
    // Within one batch each hash is looked up once, and a payload the local store no longer has is
    // left out.
    std::set<QByteArray> seen;
    for (const AuditEvent &event : events) {
        if (event.kind != AuditKind::Upload)
            continue;
        const QJsonArray files = event.detailsObject().value(QStringLiteral("files")).toArray();
        for (const QJsonValue &value : files) {
            const QJsonObject file = value.toObject();
            if (!file.value(QStringLiteral("kept")).toBool())
                continue;
            const QByteArray sha = file.value(QStringLiteral("sha256")).toString().toLatin1();
            if (!seen.insert(sha).second)
                continue;
            if (const std::optional<QByteArray> content = local.payload(sha))
                batch.payloads.append({sha, *content});
        }
    }
}

} // namespace

TrailSend sendTrail(SqliteAuditStore &local, PgAuditStore &server, int batchEvents)
{
    TrailSend sent;
    const QString serverName = server.settings().describe();
    for (const QString &workstation : local.workstations()) {
        const AuditHead localHead = local.head(workstation);
        AuditHead serverHead = server.head(workstation);
        // A server copy longer than the local chain cannot be this workstation's prefix, so
        // nothing is sent to it.
        if (serverHead.events > localHead.events)
            throw VesotrekError(Pg::serverMessage(server.settings(),
                                                  QStringLiteral("the server holds %1 events of %2, this workstation only %3: "
                                                                 "its trail is not the one the server has")
                                                      .arg(serverHead.events)
                                                      .arg(workstation)
                                                      .arg(localHead.events)));
        if (serverHead.events > 0) {
            // chainAfter with n - 1 returns event n, the local event where the server's copy ends.
            // It must carry the server's head hash, or the two copies have parted.
            const QList<AuditEvent> atHead = local.chainAfter(workstation, serverHead.events - 1, 1);
            if (atHead.isEmpty() || atHead.first().hash != serverHead.hash)
                throw VesotrekError(Pg::serverMessage(server.settings(),
                                                      QStringLiteral("event %1 of %2 is on the server with another hash: the "
                                                                     "server's chain is not this workstation's")
                                                          .arg(serverHead.events)
                                                          .arg(workstation)));
        }
        qint64 through = serverHead.events;
        const QList<AuditCheckpoint> checkpoints = local.checkpoints(workstation);
        // This compares counts only. When the server holds fewer checkpoints, this send carries
        // them even if no events are outstanding.
        const bool checkpointsWait = server.checkpointCount(workstation) < checkpoints.size();
        bool firstBatch = true;
        // The firstBatch half lets one batch go with checkpoints alone when the server already has
        // every event.
        while (through < localHead.events || (checkpointsWait && firstBatch)) {
            PgAuditStore::Batch batch;
            batch.workstation = workstation;
            batch.events = local.chainAfter(workstation, through, batchEvents);
            // reach is the last seq this stretch brings the server to, or through again when the
            // stretch is empty.
            const qint64 reach = batch.events.isEmpty() ? through : batch.events.last().seq;
            addPayloads(local, batch.events, batch);
            // A checkpoint goes with the stretch that completes what it counts, so the server's
            // copy never holds a checkpoint beyond its own chain.
            if (checkpointsWait)
                for (const AuditCheckpoint &checkpoint : checkpoints)
                    if ((firstBatch || checkpoint.events > through) && checkpoint.events <= reach)
                        batch.checkpoints.append(checkpoint);
            // From here on only checkpoints beyond through are taken, while the first batch took
            // every one up to its reach, including those the server's chain already covered. With
            // the server at 100, batches of 100 and checkpoints at 50, 180 and 250, the first
            // batch carries 101 to 200 with 50 and 180, and the second carries 201 to 250 with
            // 250.
            firstBatch = false;
            sent.events += server.receive(batch);
            sent.checkpoints += batch.checkpoints.size();
            through = reach;
            // The mark advances after each batch the server took, so an interrupted send resumes
            // from there.
            local.setSentThrough(serverName, workstation, through);
            // An empty stretch ends the loop even when through is short of the head, which keeps
            // the same request from repeating.
            if (batch.events.isEmpty())
                break;
        }
    }
    return sent;
}

namespace {

QString connectionName(const char *what)
{
    // A process-wide atomic counter makes every connection name unique, across threads too.
    static std::atomic<int> next{0};
    return QStringLiteral("audit-%1-%2").arg(QLatin1String(what)).arg(next++);
}

// A trail file's connection, closed and forgotten when the store is gone.
class LocalTrail
{
public:
    explicit LocalTrail(const QString &path) : m_name(connectionName("local"))
    {
        try {
            // If opening throws, the connection registered under m_name is removed before the
            // exception is rethrown.
            m_store = std::make_unique<SqliteAuditStore>(SqliteAuditStore::openFile(path, m_name));
        } catch (...) {
            forget();
            throw;
        }
    }
    ~LocalTrail()
    {
        // The store goes first, so nothing built on the connection outlives its removal.
        m_store.reset();
        forget();
    }
    SqliteAuditStore &store() { return *m_store; }

private:
    void forget()
    {
        if (QSqlDatabase::contains(m_name)) {
            QSqlDatabase::database(m_name, false).close();
            QSqlDatabase::removeDatabase(m_name);
        }
    }
    QString m_name;
    std::unique_ptr<SqliteAuditStore> m_store;
};

} // namespace

TrailSend sendTrailFile(const QString &archiveFile, const Pg::ServerSettings &server)
{
    LocalTrail local(archiveFile);
    TrailSend sent;
    {
        PgAuditStore remote(server, connectionName("server"));
        // The server connection lives only for the send and is gone before the backlog is read.
        sent = sendTrail(local.store(), remote);
    }
    // The remaining backlog is keyed by the same describe() text that sendTrail recorded its marks
    // under.
    sent.left = trailBacklog(local.store(), server.describe());
    return sent;
}

TrailBacklog trailBacklogOfFile(const QString &archiveFile, const Pg::ServerSettings &server)
{
    LocalTrail local(archiveFile);
    return trailBacklog(local.store(), server.describe());
}

std::unique_ptr<AuditTrail> openServerTrail(const Pg::ServerSettings &server, int workMode)
{
    auto store = std::make_unique<PgAuditStore>(server, connectionName("verify"));
    return std::make_unique<AuditTrail>(std::move(store), AuditOrigin::ofThisProcess(workMode),
                                        WorkstationKey::loadOrCreate(WorkstationKey::defaultPath()), checkpointsFolder());
}

} // namespace Audit
