#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

class WorkstationKey;

// A signed statement of how far a workstation's chain reached: its number of events and the
// hash of the last one, signed with the workstation's Ed25519 key. Kept in the store and written
// as a small text file the user can print or keep elsewhere; a trail whose head was cut off, or
// that was rewritten from some event on, no longer matches a checkpoint taken before.
//
// The file, UTF-8, one "name: value" per line after the title:
//     Vesotrek: контрольная точка журнала действий
//     workstation: line-3-pc
//     created: 2026-03-03T06:00:01.123Z
//     events: 1042
//     head: <64 hex digits>
//     public-key: <64 hex digits>
//     signature: <128 hex digits>
// The signature covers the lines from "workstation" to "public-key", each ended by a line feed.
struct AuditCheckpoint {
    QString workstation;
    QDateTime created; // UTC
    qint64 events = 0;
    QByteArray head;      // hex
    QByteArray publicKey; // hex, raw 32 bytes
    QByteArray signature; // hex, 64 bytes

    QByteArray signedText() const;
    QByteArray fileText() const;
    QString createdText() const;

    // Signs a checkpoint of the chain's state with the key.
    static AuditCheckpoint make(const WorkstationKey &key, const QString &workstation, const QDateTime &created,
                                qint64 events, const QByteArray &head);

    // Reads a checkpoint file's text; nullopt when it is not one (a file of any size is cut at a
    // few kilobytes first: a checkpoint is a dozen lines).
    static std::optional<AuditCheckpoint> parse(const QByteArray &text);

    // Whether the signature is this public key's signature of the checkpoint.
    bool signedBy(const QByteArray &publicKeyHex) const;
};

namespace AuditCheckpointFile {
inline constexpr qint64 kMaxBytes = 16 * 1024;
inline const QString kTitle = QStringLiteral("Vesotrek: контрольная точка журнала действий");
// "checkpoint-<yyyyMMdd-HHmmss>-<events>.txt" in local time.
QString fileName(const AuditCheckpoint &checkpoint);
} // namespace AuditCheckpointFile
