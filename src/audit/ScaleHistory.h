#pragma once

#include "audit/AuditEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class AuditStore;

// "What was on scale X at time T": the last upload that sent files to the scale before T, with
// the catalogue rows of each file as they were sent, read back from the payloads the trail kept.
struct SentFile {
    QString name;
    QByteArray sha256;
    bool kept = false;   // the trail holds the bytes (not for the operators' file: it carries PINs)
    QString problem;     // why no rows can be shown (not kept, missing, not JSON)
    QStringList columns; // the keys of the file's objects
    QList<QStringList> rows;
};

struct SentCatalogue {
    AuditEvent upload;
    QList<SentFile> files;
};

namespace ScaleHistory {

// scale: its connection, address or code.
std::optional<SentCatalogue> lastSentBefore(AuditStore &store, const QString &scale, const QDateTime &before);

// The rows of a payload file: the objects of its first array, one column per key.
void readRows(const QByteArray &payload, SentFile &file);

} // namespace ScaleHistory
