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

private:
    struct Statements;
    QSqlDatabase m_db;
    std::unique_ptr<Statements> m_statements;
};
