/*
 * Records audit events into a store, signs checkpoints over the chain, verifies the chain against
 * its checkpoints, and keeps one trail per process behind free functions. record and keepPayload
 * stamp or hash data and hand it to the store. checkpoint makes the store durable, signs its head,
 * writes the file and only then stores the checkpoint. verify checks each checkpoint's
 * workstation, key and signature, walks the chain once comparing heads at each checkpoint's count,
 * then rehashes the kept payloads. The process trail uses the archive connection named
 * kConnectionName; while none is open, the Audit functions skip recording or return a bare hash.
 */
#include "audit/AuditTrail.h"

#include "audit/SqliteAuditStore.h"
#include "base/Clock.h"
#include "base/DataFolder.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/ReplaceFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

// --- messages ----------------------------------------------------------------------------------

namespace {

// A located event is named by seq, local time and caption. Only the seq is shown when no event was
// found.
QString eventNameRu(const AuditVerification &v)
{
    QString text = QStringLiteral("№ %1").arg(v.seq);
    if (v.event)
        text += QStringLiteral(" (%1, %2)")
                    .arg(v.event->time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                         Audit::kindCaption(v.event->kind));
    return text;
}

QString eventNameEn(const AuditVerification &v)
{
    QString text = QStringLiteral("event %1").arg(v.seq);
    // The English form shows the stored UTC time text and the kind's stable name instead.
    if (v.event)
        text += QStringLiteral(" (%1, %2)").arg(v.event->timeText(), Audit::kindName(v.event->kind));
    return text;
}

} // namespace

QString AuditVerification::messageRu() const
{
    using F = Fault;
    switch (fault) {
    case F::None:
        return QStringLiteral("Журнал действий не изменялся: проверено событий: %1, контрольных точек: %2.")
            .arg(checked)
            .arg(checkpoints);
    case F::ContentChanged:
        return QStringLiteral("Событие %1 изменено: его содержимое не совпадает с его хешем.").arg(eventNameRu(*this));
    case F::LinkBroken:
        return QStringLiteral("Событие %1 не продолжает цепочку: перед ним удалено, вставлено или переставлено "
                              "событие.")
            .arg(eventNameRu(*this));
    case F::Missing:
        return QStringLiteral("Событие № %1 отсутствует в журнале.").arg(seq);
    case F::Unexpected:
        return QStringLiteral("Событие %1 стоит не на своем месте в цепочке.").arg(eventNameRu(*this));
    case F::CheckpointMismatch:
        return QStringLiteral("Цепочка до события %1 не совпадает с контрольной точкой %2: журнал переписан.")
            .arg(eventNameRu(*this), checkpoint);
    case F::Truncated:
        // checked holds the chain's length and seq holds the first removed event. A checkpoint of
        // 120 events over a chain of 100 reads 120, 100 and 101.
        return QStringLiteral("Контрольная точка %1 насчитывает %2 событий, а в журнале %3: события начиная с № %4 "
                              "удалены.")
            .arg(checkpoint)
            .arg(checkpointEvents)
            .arg(checked)
            .arg(seq);
    case F::CheckpointUnreadable:
        return QStringLiteral("Файл %1 не является контрольной точкой журнала действий.").arg(checkpoint);
    case F::CheckpointOtherWorkstation:
        return QStringLiteral("Контрольная точка %1 относится к другому рабочему месту.").arg(checkpoint);
    case F::CheckpointForeignKey:
        return QStringLiteral("Контрольная точка %1 подписана чужим ключом, а не ключом этого рабочего места.")
            .arg(checkpoint);
    case F::CheckpointSignature:
        return QStringLiteral("Подпись контрольной точки %1 не сходится: точка изменена после подписи.").arg(checkpoint);
    case F::PayloadChanged:
        return QStringLiteral("Сохраненный файл, отправленный в весы (SHA-256 %1), изменен.")
            .arg(QString::fromLatin1(payload));
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QString AuditVerification::messageEn() const
{
    using F = Fault;
    switch (fault) {
    case F::None:
        return QStringLiteral("%1 events checked, %2 checkpoints: the trail is intact").arg(checked).arg(checkpoints);
    case F::ContentChanged:
        return QStringLiteral("%1 was changed: its content does not give its hash").arg(eventNameEn(*this));
    case F::LinkBroken:
        return QStringLiteral("%1 does not follow the event before it: an event was removed, inserted or moved")
            .arg(eventNameEn(*this));
    case F::Missing:
        return QStringLiteral("event %1 is missing").arg(seq);
    case F::Unexpected:
        return QStringLiteral("%1 is out of place in the chain").arg(eventNameEn(*this));
    case F::CheckpointMismatch:
        return QStringLiteral("the chain up to %1 is not the one checkpoint %2 signed: the trail was rewritten")
            .arg(eventNameEn(*this), checkpoint);
    case F::Truncated:
        return QStringLiteral("checkpoint %1 counts %2 events, the trail holds %3: events from %4 on were removed")
            .arg(checkpoint)
            .arg(checkpointEvents)
            .arg(checked)
            .arg(seq);
    case F::CheckpointUnreadable:
        return QStringLiteral("%1 is not an audit checkpoint").arg(checkpoint);
    case F::CheckpointOtherWorkstation:
        return QStringLiteral("checkpoint %1 belongs to another workstation").arg(checkpoint);
    case F::CheckpointForeignKey:
        return QStringLiteral("checkpoint %1 is signed with another key than this workstation's").arg(checkpoint);
    case F::CheckpointSignature:
        return QStringLiteral("checkpoint %1: the signature does not match, it was changed after signing").arg(checkpoint);
    case F::PayloadChanged:
        return QStringLiteral("the kept payload %1 was changed").arg(QString::fromLatin1(payload));
    }
    return {};
}

// --- the trail ---------------------------------------------------------------------------------

AuditTrail::AuditTrail(std::unique_ptr<AuditStore> store, AuditOrigin origin, WorkstationKey key,
                       QString checkpointsFolder)
    : m_store(std::move(store)), m_origin(std::move(origin)), m_key(std::move(key)),
      m_checkpointsFolder(std::move(checkpointsFolder))
{
}

AuditTrail::~AuditTrail() = default;

AuditEvent AuditTrail::record(AuditKind kind, const QJsonObject &details, const QString &scale,
                              const QString &scaleCode, const QString &reason)
{
    // Runs before the new event is built, so the day's first checkpoint covers the chain as it
    // stood before this event.
    checkpointIfDue();
    AuditEvent event;
    event.time = Clock::now().toUTC();
    event.workstation = m_origin.workstation;
    event.osUser = m_origin.osUser;
    event.workMode = m_origin.workMode;
    event.kind = kind;
    event.scale = scale;
    event.scaleCode = scaleCode;
    // An empty reason takes the trail's standing reason, m_reason.
    event.reason = reason.isEmpty() ? m_reason : reason;
    // This compact text is what the store keeps and hashes as is.
    event.details = QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
    return m_store->append(std::move(event));
}

QByteArray AuditTrail::keepPayload(const QByteArray &content)
{
    const QByteArray sha = Audit::sha256Hex(content);
    m_store->putPayload(sha, content);
    return sha;
}

QString AuditTrail::checkpoint(AuditCheckpoint *made)
{
    // Flushes before reading the head, so the head signed below covers only events already made
    // durable.
    m_store->makeDurable();
    const AuditHead head = m_store->head(m_origin.workstation);
    const AuditCheckpoint checkpoint =
        AuditCheckpoint::make(m_key, m_origin.workstation, Clock::now(), head.events, head.hash);
    if (!QDir().mkpath(m_checkpointsFolder))
        throw VesotrekError(
            QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(m_checkpointsFolder)));
    const QString path = QDir(m_checkpointsFolder).filePath(AuditCheckpointFile::fileName(checkpoint));
    // The checkpoint text goes to file.tempPath(), and the file is committed only after a complete
    // write. A failed or short write throws before commit.
    ReplaceFile file(path);
    {
        QFile out(file.tempPath());
        if (!out.open(QIODevice::WriteOnly) || out.write(checkpoint.fileText()) != checkpoint.fileText().size())
            throw VesotrekError(QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(path)));
    }
    file.commit();
    // The store gets the checkpoint only after its file was committed, so a throw above leaves the
    // store without it.
    m_store->addCheckpoint(checkpoint);
    // made is optional, and null skips handing the checkpoint back.
    if (made)
        *made = checkpoint;
    return path;
}

QString AuditTrail::checkpointIfDue()
{
    const QDate today = Clock::now().date();
    // Makes at most one attempt per date and trail object; later calls on the same day return at
    // once.
    if (m_checkedDay == today)
        return {};
    m_checkedDay = today;
    const AuditHead head = m_store->head(m_origin.workstation);
    // An empty chain gets no checkpoint, and the day is already marked as checked.
    if (head.events == 0)
        return {};
    const QList<AuditCheckpoint> stored = m_store->checkpoints(m_origin.workstation);
    // Skips when a stored checkpoint was made today by local date, or already counts every event
    // in the chain, so a day with no new events signs nothing new.
    for (const AuditCheckpoint &c : stored)
        if (c.created.toLocalTime().date() == today || c.events == head.events)
            return {};
    return checkpoint();
}

AuditVerification AuditTrail::verify(const QStringList &checkpointFiles) const
{
    using F = AuditVerification::Fault;
    AuditVerification result;
    const QByteArray ownKey = m_key.publicKeyHex();

    // Every checkpoint first: one that is not this workstation's signed statement proves nothing.
    struct Named {
        AuditCheckpoint checkpoint;
        QString name;
    };
    // Stored checkpoints are named by creation time plus "stored", files by their native path.
    // That name is what a fault reports.
    QList<Named> all;
    for (const AuditCheckpoint &c : m_store->checkpoints(m_origin.workstation))
        all.append({c, QStringLiteral("%1 (%2)").arg(c.createdText(), QStringLiteral("stored"))});
    for (const QString &path : checkpointFiles) {
        QFile file(path);
        std::optional<AuditCheckpoint> parsed;
        if (file.open(QIODevice::ReadOnly))
            parsed = AuditCheckpoint::parse(file.read(AuditCheckpointFile::kMaxBytes));
        const QString name = QDir::toNativeSeparators(path);
        if (!parsed) {
            result.fault = F::CheckpointUnreadable;
            result.checkpoint = name;
            return result;
        }
        all.append({*parsed, name});
    }
    std::multimap<qint64, const Named *> byEvents;
    for (const Named &named : std::as_const(all)) {
        // Set before the checks so that the failing checkpoint is the one reported; it is cleared
        // again once all pass.
        result.checkpoint = named.name;
        if (named.checkpoint.workstation != m_origin.workstation) {
            result.fault = F::CheckpointOtherWorkstation;
            return result;
        }
        if (named.checkpoint.publicKey != ownKey) {
            result.fault = F::CheckpointForeignKey;
            return result;
        }
        if (!named.checkpoint.signedBy(ownKey)) {
            result.fault = F::CheckpointSignature;
            return result;
        }
        // byEvents points into all, which is not changed afterwards. The multimap keeps several
        // checkpoints that share one count.
        byEvents.emplace(named.checkpoint.events, &named);
    }
    result.checkpoint.clear();
    // The stored and file checkpoints are counted together, including any that repeat each other.
    result.checkpoints = int(all.size());

    // The chain, compared with each checkpoint where it reaches the checkpoint's count.
    ChainWalker walker;
    auto pending = byEvents.begin();
    while (pending != byEvents.end() && pending->first == 0)
        ++pending; // a checkpoint of an empty chain holds nothing to compare
    m_store->walk(m_origin.workstation, [&](const AuditRecordText &event) {
        // A chain fault stops the walk, and walker keeps the fault and its seq.
        if (!walker.add(event))
            return false;
        // Each checkpoint whose count equals the events walked so far is compared with the head at
        // that point. With checkpoints at 3 and 5, the head is checked after events 3 and 5.
        for (; pending != byEvents.end() && pending->first == walker.count(); ++pending) {
            if (pending->second->checkpoint.head != walker.head()) {
                result.fault = F::CheckpointMismatch;
                result.seq = walker.count();
                result.checkpoint = pending->second->name;
                return false;
            }
        }
        return true;
    });
    // The number of events the walker accepted before any stop.
    result.checked = walker.count();
    // eventAt walks the chain again from its start and returns only seq, time and kind of one
    // event for the message. An unknown kind name reads as Upload, and other fields stay empty.
    auto eventAt = [&](qint64 seq) -> std::optional<AuditEvent> {
        std::optional<AuditEvent> found;
        m_store->walk(m_origin.workstation, [&](const AuditRecordText &event) {
            if (event.seq < seq)
                return true;
            if (event.seq == seq) {
                AuditEvent e;
                e.seq = event.seq;
                e.time = AuditEvent::parseTimeText(QString::fromUtf8(event.time.data(), qsizetype(event.time.size())));
                e.kind = Audit::kindFromName(QString::fromUtf8(event.kind.data(), qsizetype(event.kind.size())))
                             .value_or(AuditKind::Upload);
                found = e;
            }
            return false;
        });
        return found;
    };
    if (result.fault == F::CheckpointMismatch) {
        // The events before the mismatching one agreed with every checkpoint, so they count as
        // checked.
        result.checked = result.seq - 1;
        result.event = eventAt(result.seq);
        return result;
    }
    // Walker faults other than the three named ones are reported as Unexpected.
    if (walker.fault() != ChainWalker::Fault::None) {
        switch (walker.fault()) {
        case ChainWalker::Fault::ContentChanged:
            result.fault = F::ContentChanged;
            break;
        case ChainWalker::Fault::LinkBroken:
            result.fault = F::LinkBroken;
            break;
        case ChainWalker::Fault::Missing:
            result.fault = F::Missing;
            break;
        default:
            result.fault = F::Unexpected;
            break;
        }
        result.seq = walker.faultSeq();
        // A missing event has no stored record to describe.
        if (result.fault != F::Missing)
            result.event = eventAt(result.seq);
        return result;
    }
    // A checkpoint that counts more events than the chain holds: its head was cut off.
    if (!byEvents.empty() && byEvents.rbegin()->first > walker.count()) {
        result.fault = F::Truncated;
        // Only the largest count is compared, and seq is the first event the chain lacks, one past
        // its length.
        result.seq = walker.count() + 1;
        result.checkpointEvents = byEvents.rbegin()->first;
        result.checkpoint = byEvents.rbegin()->second->name;
        return result;
    }
    // The kept payloads are what "what was on a scale" shows: their bytes must still be theirs.
    m_store->walkPayloads([&](const QByteArray &sha, const QByteArray &content) {
        // Reached only when the chain itself passed. The first payload whose bytes no longer give
        // its hash ends the walk.
        if (Audit::sha256Hex(content) == sha)
            return true;
        result.fault = F::PayloadChanged;
        result.payload = sha;
        return false;
    });
    return result;
}

// --- the process's trail -----------------------------------------------------------------------

namespace {

std::unique_ptr<AuditTrail> &processTrail()
{
    // The process's one trail, set by install and cleared by closeTrail.
    static std::unique_ptr<AuditTrail> trail;
    return trail;
}

QString &lastError()
{
    static QString error;
    return error;
}

QSqlDatabase openArchiveConnection(const QString &path)
{
    const QString name = QLatin1String(Audit::kConnectionName);
    // Reuses the named connection if one exists and reopens it on path, so the name refers to the
    // archive opened last.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.close();
    db.setDatabaseName(path);
    if (!db.open())
        throw VesotrekError(
            QStringLiteral("Не удалось открыть архив %1: %2").arg(QDir::toNativeSeparators(path), db.lastError().text()));
    // The archive's own settings: WAL (the modes' processes read while one writes), and a wait
    // for the lock instead of an error while another process records. Each event is a commit of
    // a few pages: the log is copied back into the file (with a sync) every 16 MB, not every 4.
    QSqlQuery q(db);
    for (const char *pragma : {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                               "PRAGMA wal_autocheckpoint = 4096"})
        if (!q.exec(QLatin1String(pragma)))
            throw VesotrekError(QStringLiteral("Не удалось открыть архив %1: %2")
                                    .arg(QDir::toNativeSeparators(path), q.lastError().text()));
    return db;
}

} // namespace

namespace Audit {

void openWorkstationTrail(int workMode)
{
    // Closes any earlier trail and its connection before the name is reused.
    closeTrail();
    const QString folder = archiveFolder();
    if (!QDir().mkpath(folder))
        throw VesotrekError(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder)));
    auto store = std::make_unique<SqliteAuditStore>(openArchiveConnection(folder + QLatin1String(kArchiveFileName)));
    auto trail =
        std::make_unique<AuditTrail>(std::move(store), AuditOrigin::ofThisProcess(workMode),
                                     WorkstationKey::loadOrCreate(WorkstationKey::defaultPath()), checkpointsFolder());
    // A due checkpoint is made before install, so a failure here throws and leaves no trail
    // installed.
    trail->checkpointIfDue();
    install(std::move(trail));
}

void install(std::unique_ptr<AuditTrail> trail)
{
    processTrail() = std::move(trail);
}

void closeTrail()
{
    // The trail, and with it the store using the connection, goes first; only then is the
    // connection closed and removed.
    processTrail().reset();
    if (QSqlDatabase::contains(QLatin1String(kConnectionName))) {
        QSqlDatabase::database(QLatin1String(kConnectionName), false).close();
        QSqlDatabase::removeDatabase(QLatin1String(kConnectionName));
    }
}

AuditTrail *trail()
{
    return processTrail().get();
}

void record(AuditKind kind, const QJsonObject &details, const QString &scale, const QString &scaleCode)
{
    AuditTrail *open = trail();
    // Without an open trail, recording is silently skipped.
    if (!open)
        return;
    try {
        open->record(kind, details, scale, scaleCode);
        lastError().clear();
    } catch (const VesotrekError &error) {
        lastError() = error.text();
        const QString line = QStringLiteral("[Audit] не записано событие %1: %2").arg(kindName(kind), error.text());
        WriteLog(line);
        qWarning("%s", qPrintable(line));
    }
}

QByteArray keepPayload(const QByteArray &content)
{
    AuditTrail *open = trail();
    // Callers get the hash whether or not the bytes were kept, both with no trail and on a store
    // failure.
    if (!open)
        return sha256Hex(content);
    try {
        return open->keepPayload(content);
    } catch (const VesotrekError &error) {
        lastError() = error.text();
        qWarning("[Audit] %s", qPrintable(error.text()));
        return sha256Hex(content);
    }
}

QString lastRecordError()
{
    return lastError();
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    // An unopenable file gives an empty result. Otherwise the result is lower-case hex, the form
    // sha256Hex uses.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file, and a read failure also gives an empty result.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace Audit
