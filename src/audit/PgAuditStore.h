#pragma once

#include "audit/AuditStore.h"
#include "db/PgConnection.h"

#include <QSqlDatabase>

// The trail on the shared archive's PostgreSQL server, beside the archive's tables: every
// workstation's chain in one table, kept apart by the key (workstation, seq). The server guards
// what it holds: triggers refuse UPDATE, DELETE and TRUNCATE of events, payloads and checkpoints
// (even for the role that owns the tables), and an event is taken only when it continues its
// workstation's chain (the previous event is there and its hash is the one the new event holds).
// Tampering by the server's superuser is what the chain and the signed checkpoints catch.
//
// Workstations record into their own Archive.db first; AuditServerSync sends from there. Every
// failure throws VesotrekError naming the server, Pg::ServerUnavailable when it does not answer.
class PgAuditStore : public AuditStore
{
public:
    // Connects under the name given and creates or upgrades the tables.
    PgAuditStore(const Pg::ServerSettings &settings, const QString &connectionName);
    ~PgAuditStore() override;

    AuditEvent append(AuditEvent event) override;
    AuditHead head(const QString &workstation) override;
    void walk(const QString &workstation, const std::function<bool(const AuditRecordText &)> &visit) override;
    QList<AuditEvent> events(const AuditFilter &filter) override;
    std::optional<AuditEvent> lastUploadBefore(const QString &scale, const QDateTime &before) override;
    QStringList users() override;
    void putPayload(const QByteArray &sha256Hex, const QByteArray &content) override;
    std::optional<QByteArray> payload(const QByteArray &sha256Hex) override;
    void walkPayloads(const std::function<bool(const QByteArray &, const QByteArray &)> &visit) override;
    void addCheckpoint(const AuditCheckpoint &checkpoint) override;
    QList<AuditCheckpoint> checkpoints(const QString &workstation) override;

    // Events sealed elsewhere (the workstation's own store), with the payloads their uploads kept
    // and the workstation's checkpoints, in one transaction: all of it is kept or none. Events
    // the server already holds are skipped, so a batch sent twice adds nothing; an event whose
    // position the server holds with another hash throws (the two chains are not the same).
    // Returns the events added.
    struct Batch {
        QString workstation;
        QList<AuditEvent> events;                      // in order of seq, each continuing the one before
        QList<QPair<QByteArray, QByteArray>> payloads; // sha256 hex, content
        QList<AuditCheckpoint> checkpoints;
    };
    qint64 receive(const Batch &batch);
    // How many checkpoints of the workstation the server holds.
    qint64 checkpointCount(const QString &workstation);

    const Pg::ServerSettings &settings() const { return m_settings; }
    const QSqlDatabase &db() const { return m_db; }

private:
    [[noreturn]] void fail(const QString &reason) const;

    Pg::ServerSettings m_settings;
    QString m_connectionName;
    QSqlDatabase m_db;
};
