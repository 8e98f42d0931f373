#pragma once

#include "audit/AuditCheckpoint.h"
#include "audit/AuditEvent.h"
#include "audit/AuditStore.h"
#include "audit/WorkstationKey.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// The outcome of checking a workstation's trail: the chain, every checkpoint's signature, the
// chain against every checkpoint, and the kept payloads against their hashes.
struct AuditVerification {
    enum class Fault {
        None,
        ContentChanged,     // event seq: its fields do not give its hash
        LinkBroken,         // event seq: it does not hold the previous event's hash
        Missing,            // event seq is absent
        Unexpected,         // event seq appears again out of place
        CheckpointMismatch, // event seq: the chain up to it is not the one the checkpoint signed
        Truncated,          // events from seq on are gone: a checkpoint counted more
        CheckpointUnreadable,
        CheckpointOtherWorkstation,
        CheckpointForeignKey, // signed with another key than this workstation's
        CheckpointSignature,  // this workstation's key, but the text was changed after signing
        PayloadChanged,       // a kept payload's bytes no longer give its hash
    };
    Fault fault = Fault::None;
    qint64 checked = 0;              // events found sound
    qint64 seq = 0;                  // the first event that does not match
    std::optional<AuditEvent> event; // that event, when the store holds it
    QString checkpoint;              // the checkpoint concerned: its file, or "stored, created ..."
    qint64 checkpointEvents = 0;
    int checkpoints = 0; // checkpoints checked
    QByteArray payload;  // the payload concerned

    bool ok() const { return fault == Fault::None; }
    // One paragraph for the window, in Russian; one line for the command line, in English.
    QString messageRu() const;
    QString messageEn() const;
};

// The trail of this workstation: where it is kept, who acts, the key that signs its checkpoints.
class AuditTrail
{
public:
    AuditTrail(std::unique_ptr<AuditStore> store, AuditOrigin origin, WorkstationKey key, QString checkpointsFolder);
    ~AuditTrail();

    // Appends an event of this process (time from Clock::now, UTC). A reason given here wins
    // over the process's reason (setReason). Throws VesotrekError when the store fails.
    AuditEvent record(AuditKind kind, const QJsonObject &details, const QString &scale = {},
                      const QString &scaleCode = {}, const QString &reason = {});
    // Keeps a payload file's bytes under their SHA-256; returns the hash (hex).
    QByteArray keepPayload(const QByteArray &content);

    // Signs the chain's head now, keeps the checkpoint and writes its file. Returns the file.
    QString checkpoint(AuditCheckpoint *made = nullptr);
    // The checkpoint of the day: taken at the first use of a day when the chain grew since the
    // last one. Returns the file written, or an empty text.
    QString checkpointIfDue();

    // Checks the chain of this workstation against its stored checkpoints and the given files.
    AuditVerification verify(const QStringList &checkpointFiles = {}) const;

    void setReason(const QString &reason) { m_reason = reason; }
    AuditStore &store() const { return *m_store; }
    const AuditOrigin &origin() const { return m_origin; }
    const WorkstationKey &key() const { return m_key; }
    const QString &checkpointsFolder() const { return m_checkpointsFolder; }

private:
    std::unique_ptr<AuditStore> m_store;
    AuditOrigin m_origin;
    WorkstationKey m_key;
    QString m_checkpointsFolder;
    QString m_reason;
    QDate m_checkedDay; // the local day whose checkpoint was last looked after
};

// The trail of the process: opened by the window's start-up and by each command-line run, read
// by the units that record. Without an open trail (a unit's own tests) recording does nothing.
namespace Audit {

inline constexpr const char *kConnectionName = "vesotrek-audit";
inline constexpr const char *kArchiveFileName = "Archive.db";

// Opens the trail in the workstation's Archive.db (archiveFolder()) with the key in keysFolder()
// and takes the checkpoint of the day when it is due. Throws VesotrekError naming the file.
void openWorkstationTrail(int workMode);
// Makes a trail the process's own (tests, other stores); nullptr closes it.
void install(std::unique_ptr<AuditTrail> trail);
void closeTrail();
AuditTrail *trail();

// Records an event when a trail is open. A failure does not end the user's action: it goes to
// the program's log and standard error, and lastRecordError() says it.
void record(AuditKind kind, const QJsonObject &details, const QString &scale = {}, const QString &scaleCode = {});
// Keeps a payload file's bytes when a trail is open; the SHA-256 (hex) either way.
QByteArray keepPayload(const QByteArray &content);
QString lastRecordError();

// The SHA-256 (hex) of a file's bytes, read in pieces; empty when it cannot be read.
QByteArray fileSha256(const QString &path);

} // namespace Audit
