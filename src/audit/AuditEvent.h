#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One entry of the audit trail: who did what, where and when. The trail is kept per workstation
// as a hash chain: each event holds its position (`seq`, from 1), the hash of the event before it
// and its own hash over its canonical text (AuditChain.h).

enum class AuditKind {
    CatalogueCreated,
    CatalogueChanged,
    CatalogueDeleted,
    CatalogueImported,
    Upload,
    JournalDownload,
    NominalSet,
    ArchivePurge,
    ArchiveSettings,
    ReportExported,
};

namespace Audit {

// The kind's stable name in the store and in the hashed text ("upload", "catalogue.changed").
QString kindName(AuditKind kind);
std::optional<AuditKind> kindFromName(const QString &name);
// The kind as the page shows it ("Загрузка в весы").
QString kindCaption(AuditKind kind);
QList<AuditKind> allKinds();

// The hex SHA-256 of bytes, lower case: the form every hash of the trail takes.
QByteArray sha256Hex(const QByteArray &bytes);

} // namespace Audit

struct AuditEvent {
    qint64 seq = 0; // position in the workstation's chain, from 1
    QDateTime time; // UTC, milliseconds
    QString workstation;
    QString osUser;
    int workMode = 0;
    AuditKind kind = AuditKind::Upload;
    QString scale;           // the scale's connection text ("127.0.0.2:5001") where the event concerns one
    QString scaleCode;       // the code the scale answered (or the registered one)
    QString reason;          // the user's own words, when given
    QString details;         // compact JSON object text, hashed as stored
    QByteArray previousHash; // hex; 64 zeros for the first event
    QByteArray hash;         // hex

    QJsonObject detailsObject() const;
    // The time as stored and hashed: "yyyy-MM-ddTHH:mm:ss.zzzZ".
    QString timeText() const;
    static QDateTime parseTimeText(const QString &text);
};

// What the workstation and the process say of the one who acts.
struct AuditOrigin {
    QString workstation;
    QString osUser;
    int workMode = 0;

    // The host name and the logged-in user of this process.
    static AuditOrigin ofThisProcess(int workMode);
};
