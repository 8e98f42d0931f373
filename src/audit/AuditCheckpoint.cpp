/*
 * Builds, signs, reads and checks audit checkpoints. signedText gives the exact bytes that make
 * signs and signedBy verifies. fileText puts the title before them and the signature line after
 * them, and parse reads those fields back. make stores the creation time in the form parse yields,
 * so a checkpoint read from its file gives the same signed text and still verifies.
 */
#include "audit/AuditCheckpoint.h"

#include "audit/AuditEvent.h"
#include "audit/WorkstationKey.h"

#include <QList>

QString AuditCheckpoint::createdText() const
{
    // Converted to UTC first, so the text ends in Z whatever time spec the stored value has.
    return created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QByteArray AuditCheckpoint::signedText() const
{
    QByteArray text;
    // The field order and the "name: value" lines must stay as they are; any change alters the
    // signed bytes and stops earlier checkpoints from verifying.
    text += "workstation: " + workstation.toUtf8() + '\n';
    text += "created: " + createdText().toUtf8() + '\n';
    text += "events: " + QByteArray::number(events) + '\n';
    text += "head: " + head + '\n';
    text += "public-key: " + publicKey + '\n';
    return text;
}

QByteArray AuditCheckpoint::fileText() const
{
    // The title and the signature line lie outside the signed text.
    return AuditCheckpointFile::kTitle.toUtf8() + '\n' + signedText() + "signature: " + signature + '\n';
}

AuditCheckpoint AuditCheckpoint::make(const WorkstationKey &key, const QString &workstation, const QDateTime &created,
                                      qint64 events, const QByteArray &head)
{
    AuditCheckpoint checkpoint;
    checkpoint.workstation = workstation;
    // Whole milliseconds in UTC, as the text carries them.
    checkpoint.created = AuditEvent::parseTimeText(created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    checkpoint.events = events;
    checkpoint.head = head;
    checkpoint.publicKey = key.publicKeyHex();
    // Signed last, after every signed field, the public key included, has been set.
    checkpoint.signature = key.signHex(checkpoint.signedText());
    return checkpoint;
}

std::optional<AuditCheckpoint> AuditCheckpoint::parse(const QByteArray &text)
{
    // Cut at 16 KiB before splitting on line feeds. A trailing carriage return is chopped, so
    // files with CRLF line ends parse too.
    const QList<QByteArray> lines = text.left(AuditCheckpointFile::kMaxBytes).split('\n');
    AuditCheckpoint checkpoint;
    bool haveWorkstation = false, haveCreated = false, haveEvents = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Lines without ": ", or starting with it, are skipped. The title's name part matches no
        // field, and a repeated field overwrites the earlier one.
        const qsizetype colon = line.indexOf(": ");
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 2);
        if (name == "workstation") {
            checkpoint.workstation = QString::fromUtf8(value);
            haveWorkstation = true;
        } else if (name == "created") {
            checkpoint.created = AuditEvent::parseTimeText(QString::fromLatin1(value));
            haveCreated = checkpoint.created.isValid();
        } else if (name == "events") {
            bool ok = false;
            checkpoint.events = value.toLongLong(&ok);
            haveEvents = ok && checkpoint.events >= 0;
        } else if (name == "head") {
            checkpoint.head = value;
        } else if (name == "public-key") {
            checkpoint.publicKey = value;
        } else if (name == "signature") {
            checkpoint.signature = value;
        }
    }
    // Only the lengths of head, key and signature are checked here. The signature is checked only
    // by signedBy.
    if (!haveWorkstation || !haveCreated || !haveEvents || checkpoint.head.size() != 64
        || checkpoint.publicKey.size() != 64 || checkpoint.signature.size() != 128)
        return std::nullopt;
    return checkpoint;
}

bool AuditCheckpoint::signedBy(const QByteArray &publicKeyHex) const
{
    // The checkpoint's own key must equal the expected key, so a valid signature made with another
    // key still fails.
    return publicKey == publicKeyHex && WorkstationKey::verify(publicKeyHex, signedText(), signature);
}

QString AuditCheckpointFile::fileName(const AuditCheckpoint &checkpoint)
{
    // Uses local time, so 06:00:01 UTC with 1042 events, in a zone three hours ahead, gives a name
    // ending in -090001-1042.txt.
    return QStringLiteral("checkpoint-%1-%2.txt")
        .arg(checkpoint.created.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
        .arg(checkpoint.events);
}
