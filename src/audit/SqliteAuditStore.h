#pragma once

#include "audit/AuditStore.h"

#include <QSqlDatabase>

#include <memory>

// The embedded store: three tables of the workstation's Archive.db beside the archive's own.
// Triggers refuse UPDATE and DELETE of events, so no part of the program can change one by
// mistake; tampering outside the program is what the chain and the checkpoints catch.
class SqliteAuditStore : public AuditStore
{
public:
    // Takes an open connection (WAL, a busy time-out) and creates the missing tables.
    explicit SqliteAuditStore(QSqlDatabase db);
    // Opens Archive.db (or any trail file) under the connection name with the settings every
    // connection to it needs. Throws VesotrekError naming the file.
    static QSqlDatabase openFile(const QString &path, const QString &connectionName);
    ~SqliteAuditStore() override;

    AuditEvent append(AuditEvent event) override;
    AuditHead head(const QString &workstation) override;
    void makeDurable() override;
    void walk(const QString &workstation, const std::function<bool(const AuditRecordText &)> &visit) override;
    QList<AuditEvent> events(const AuditFilter &filter) override;
    std::optional<AuditEvent> lastUploadBefore(const QString &scale, const QDateTime &before) override;
    QStringList users() override;
    void putPayload(const QByteArray &sha256Hex, const QByteArray &content) override;
    std::optional<QByteArray> payload(const QByteArray &sha256Hex) override;
    void walkPayloads(const std::function<bool(const QByteArray &, const QByteArray &)> &visit) override;
    void addCheckpoint(const AuditCheckpoint &checkpoint) override;
    QList<AuditCheckpoint> checkpoints(const QString &workstation) override;

    QSqlDatabase db() const { return m_db; }

    // What the shared server needs from the workstation's own trail: the chains kept here (a
    // renamed host has two), a stretch of one in order of seq, and how far each was sent to
    // a server (a hint for "is anything waiting": the server's own head is what a send trusts).
    QStringList workstations();
    QList<AuditEvent> chainAfter(const QString &workstation, qint64 afterSeq, int limit);
    qint64 sentThrough(const QString &server, const QString &workstation);
    void setSentThrough(const QString &server, const QString &workstation, qint64 seq);

private:
    struct Statements;
    QSqlDatabase m_db;
    std::unique_ptr<Statements> m_statements;
};
