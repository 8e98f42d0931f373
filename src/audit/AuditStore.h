#pragma once

#include "audit/AuditChain.h"
#include "audit/AuditCheckpoint.h"
#include "audit/AuditEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the page and the command line ask of the trail. Empty members do not filter.
struct AuditFilter {
    QDateTime from, to; // [from, to)
    QString scale;      // the scale's connection, address or code
    std::optional<AuditKind> kind;
    QString osUser;
    int limit = 100000;
};

// The head of one workstation's chain: its number of events and the last one's hash.
struct AuditHead {
    qint64 events = 0;
    QByteArray hash; // the genesis hash while the chain is empty
};

// Where the trail is kept: the embedded store in the workstation's Archive.db, or a shared
// server where each workstation's chain is separate. A store keeps events as they are given and
// refuses to change or remove them; every failure throws VesotrekError.
class AuditStore
{
public:
    virtual ~AuditStore() = default;

    // Puts the event at the end of its workstation's chain (AuditChain::seal) in one exclusive
    // write, so two processes recording at once still make one chain. Returns the sealed event.
    virtual AuditEvent append(AuditEvent event) = 0;
    virtual AuditHead head(const QString &workstation) = 0;
    // Makes every event stored so far survive a power cut: a checkpoint is signed only over
    // events that cannot be lost afterwards.
    virtual void makeDurable() {}
    // The workstation's events in order of seq, as stored; the walk stops when visit says false.
    virtual void walk(const QString &workstation, const std::function<bool(const AuditRecordText &)> &visit) = 0;
    // Events of every workstation that pass the filter, newest first.
    virtual QList<AuditEvent> events(const AuditFilter &filter) = 0;
    // The last successful upload to the scale (connection, address or code) before the time.
    virtual std::optional<AuditEvent> lastUploadBefore(const QString &scale, const QDateTime &before) = 0;
    virtual QStringList users() = 0;

    // A payload file's bytes under their SHA-256, kept once however often they are sent.
    virtual void putPayload(const QByteArray &sha256Hex, const QByteArray &content) = 0;
    virtual std::optional<QByteArray> payload(const QByteArray &sha256Hex) = 0;
    // Every kept payload; the walk stops when visit says false.
    virtual void walkPayloads(const std::function<bool(const QByteArray &sha256Hex, const QByteArray &content)> &visit) = 0;

    virtual void addCheckpoint(const AuditCheckpoint &checkpoint) = 0;
    virtual QList<AuditCheckpoint> checkpoints(const QString &workstation) = 0;
};
