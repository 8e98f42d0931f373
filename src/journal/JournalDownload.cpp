#include "journal/JournalDownload.h"

#include "audit/AuditTrail.h"
#include "base/AppSettings.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "db/Statement.h"
#include "journal/JournalText.h"
#include "scales/HttpClient.h"
#include "scales/JsonReader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace {

// A page holds at most 500 registrations of a few hundred bytes each; 16 KB apiece leaves room
// for long names written as \u escapes, and still stops a scale that sends without end.
constexpr qint64 kJournalPageMaxBytes = qint64(kJournalPageSize) * 16 * 1024;

const QString kOnline = QStringLiteral("В сети");
const QString kOffline = QStringLiteral("Не в сети");

void markFailed(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE scales SET isOnline = ?, regsStatus = ? WHERE id = ?"));
    q.addBindValue(kOffline);
    q.addBindValue(QStringLiteral("Ошибка"));
    q.addBindValue(id);
    Db::exec(q);
}

void markFetched(const QSqlDatabase &db, qint64 id, bool codeDiffers)
{
    QSqlQuery q(db);
    q.prepare(codeDiffers
                  ? QStringLiteral("UPDATE scales SET isOnline = ?, lastRegsDate = ?, regsStatus = 'OK', "
                                   "scalesCode = '-' WHERE id = ?")
                  : QStringLiteral("UPDATE scales SET isOnline = ?, lastRegsDate = ?, regsStatus = 'OK' WHERE id = ?"));
    q.addBindValue(kOnline);
    q.addBindValue(RegsDateText(Clock::now()));
    q.addBindValue(id);
    Db::exec(q);
}

// A new file name from the tick counter; when that name is taken (two pages within one tick),
// the number goes up until it is free, so no page overwrites another and the order is kept.
QString newJournalFilePath(const QString &dataFolder)
{
    quint32 number = quint32(Clock::tickCount());
    for (;;) {
        const QString path = dataFolder + QStringLiteral("reportTable%1.json").arg(number);
        if (!QFile::exists(path))
            return path;
        ++number;
    }
}

const QString kScaleDeadlineKey = QStringLiteral("Download/ScaleDeadlineSeconds");
const QString kMaxTotalKey = QStringLiteral("Download/MaxTotalMB");

QString scaleDeadlineText(const QString &connection, int deadlineMs)
{
    return QStringLiteral("Весы %1 не передали журнал за %2 с (Settings.ini, [Download] ScaleDeadlineSeconds): "
                          "загрузка с них прервана, полученные от них страницы удалены.")
        .arg(connection)
        .arg(deadlineMs / 1000);
}

QString totalSizeText(const QString &connection, qint64 maxBytes)
{
    return QStringLiteral("Страницы журналов превысили %1 МБ (Settings.ini, [Download] MaxTotalMB): загрузка "
                          "остановлена на весах %2, их страницы удалены, следующие весы не опрошены.")
        .arg(maxBytes >> 20)
        .arg(connection);
}

// The registrations of a journal page; -1 when it is not a journal page.
qint64 pageRegistrations(const QByteArray &body)
{
    qint64 count = -1;
    JsonVisitObject(decodeJournalBytes(body), [&](std::string_view key, JsonValue &value) {
        if (key != "reportTable")
            return;
        count = 0;
        value.forEachElement([&](JsonValue &element) {
            if (element.kind() == JsonKind::Object)
                ++count;
        });
    });
    return count;
}

} // namespace

QString periodQueryText(const DownloadPeriod &period)
{
    const QString sep = userFormat().timeSeparator;
    const QString timeFormat = QStringLiteral("HH") + sep + QStringLiteral("mm") + sep + QStringLiteral("ss");
    return QStringLiteral("fromDateTime=") + period.startDate.toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral("%20") + period.startTime.toString(timeFormat) + QStringLiteral("&toDateTime=")
           + period.endDate.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("%20")
           + period.endTime.toString(timeFormat);
}

void deleteJournalFiles(const QString &dataFolder)
{
    QDir dir(dataFolder);
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setNameFilters({QStringLiteral("reportTable*")});
    for (const QString &name : dir.entryList())
        dir.remove(name);
}

int countTickedScales(const QSqlDatabase &db)
{
    return int(Db::scalar(db, QStringLiteral("SELECT COUNT(*) as cnt FROM scales WHERE usedForRegs=1")));
}

QList<qint64> scalesToDownload(const QSqlDatabase &db, const DownloadOptions &options)
{
    QList<qint64> ids;
    // Chosen rows deleted meanwhile drop out; the order is the register's, whatever the caller's.
    QSqlQuery q(db);
    q.prepare(options.scales ? QStringLiteral("SELECT id FROM scales ORDER BY id")
                             : QStringLiteral("SELECT id FROM scales WHERE usedForRegs=1 ORDER BY id"));
    Db::exec(q);
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        if (!options.scales || options.scales->contains(id))
            ids.append(id);
    }
    return ids;
}

void applyDownloadSettings(DownloadOptions &options, const AppSettings &settings)
{
    options.scaleDeadlineMs = settings.positiveValue(kScaleDeadlineKey, options.scaleDeadlineMs / 1000) * 1000;
    options.maxTotalBytes = qint64(settings.positiveValue(kMaxTotalKey, int(options.maxTotalBytes >> 20))) << 20;
}

int DownloadJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                     Progress &progress, const DownloadOptions &options, DownloadNotes *notes)
{
    DownloadNotes ownNotes;
    DownloadNotes &said = notes ? *notes : ownNotes;
    deleteJournalFiles(dataFolder);
    const QString query = periodQueryText(period);
    HttpClient client(options.connectTimeoutMs, options.readTimeoutMs);
    client.setMaxBodySize(kJournalPageMaxBytes);
    client.setCancelled(options.cancelled);
    const int pageDeadlineMs = client.deadline();
    const QList<qint64> chosen = scalesToDownload(db, options);
    progress.showProgress(int(chosen.size()), QStringLiteral("Выгрузка данных..."), false);
    if (options.cancelled)
        progress.offerCancel();
    auto cancelled = [&] { return options.cancelled && options.cancelled(); };

    struct Scale {
        qint64 id;
        QString connection, code;
    };
    QList<Scale> scales;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, connection, scalesCode FROM scales ORDER BY id"));
        Db::exec(q);
        while (q.next())
            if (chosen.contains(q.value(0).toLongLong()))
                scales.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    }

    int files = 0;
    qint64 totalBytes = 0;
    bool stopAll = false;
    for (const Scale &scale : scales) {
        if (stopAll || cancelled())
            break;
        QString reportedCode;
        // What became of the scale, for the audit trail, however its part ends.
        ScaleDownloadNote note{scale.connection, scale.code, 0, false};
        struct Noted {
            QList<ScaleDownloadNote> &notes;
            ScaleDownloadNote &note;
            ~Noted() { notes.append(note); }
        } noted{said.scales, note};
        if (!ProbeScales(scale.connection, reportedCode, options.probe)) {
            markFailed(db, scale.id);
            continue;
        }
        note.code = reportedCode;
        const QDeadlineTimer scaleDeadline(options.scaleDeadlineMs);
        QStringList saved; // this scale's pages, deleted when it fails
        int notJournal = 0;
        enum class End { Done, Failed, Cancelled } end = End::Done;
        for (int page = 0; page < options.maxRequestsPerScale; ++page) {
            if (scaleDeadline.hasExpired()) {
                said.problems << scaleDeadlineText(scale.connection, options.scaleDeadlineMs);
                end = End::Failed;
                break;
            }
            client.setDeadline(int(std::min<qint64>(pageDeadlineMs, std::max<qint64>(1, scaleDeadline.remainingTime()))));
            const QUrl url(QStringLiteral("http://") + scale.connection + QStringLiteral("/get_reportTable?") + query
                           + QStringLiteral("&offset=") + QString::number(qint64(page) * kJournalPageSize)
                           + QStringLiteral("&count=") + QString::number(kJournalPageSize));
            const HttpResponse response = client.get(url, {{"Accept", "application/json"}});
            if (response.error == HttpError::Cancelled || cancelled()) {
                end = End::Cancelled;
                break;
            }
            if (!response.succeeded()) {
                // Asking for the next pages of a scale that just failed would only repeat the
                // failure (up to a thousand times, a minute each for a silent one).
                if (response.error == HttpError::Deadline && scaleDeadline.hasExpired())
                    said.problems << scaleDeadlineText(scale.connection, options.scaleDeadlineMs);
                end = End::Failed;
                break;
            }
            totalBytes += response.body.size();
            if (totalBytes > options.maxTotalBytes) {
                said.problems << totalSizeText(scale.connection, options.maxTotalBytes);
                end = End::Failed;
                stopAll = true;
                break;
            }
            if (!response.body.isEmpty()) {
                QFile file(newJournalFilePath(dataFolder));
                saved << file.fileName();
                if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size())
                    throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + file.fileName());
            }
            const qint64 registrations = pageRegistrations(response.body);
            if (registrations < 0 && !response.body.isEmpty())
                ++notJournal;
            if (response.statusCode == 200)
                break;
            // A partial page without a registration brings nothing more: the scale is done.
            if (registrations <= 0)
                break;
            progress.keepAlive();
        }
        if (end != End::Done) {
            for (const QString &path : std::as_const(saved))
                QFile::remove(path);
            saved.clear();
        }
        // A scale the user stopped keeps the marks it had before.
        if (end == End::Failed)
            markFailed(db, scale.id);
        else if (end == End::Done)
            markFetched(db, scale.id, scale.code != reportedCode);
        files += int(saved.size());
        note.pages = int(saved.size());
        note.ok = end == End::Done;
        if (!saved.isEmpty()) {
            said.keptPages += int(saved.size());
            said.notJournalPages += notJournal;
        }
        if (end == End::Cancelled) {
            said.cancelled = true;
            break;
        }
        progress.stepProgress();
    }
    progress.hideProgressLater();
    return files * kJournalPageSize;
}

DownloadOutcome DownloadAndImportJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                          Progress &progress, const DownloadOptions &options,
                                          const std::function<void()> &beforeImport, RegistrationSink *sink)
{
    DownloadOutcome outcome;
    if (scalesToDownload(db, options).isEmpty()) {
        outcome.noScalesTicked = true;
        return outcome;
    }
    outcome.estimate = DownloadJournals(db, dataFolder, period, progress, options, &outcome.notes);
    if (beforeImport)
        beforeImport();
    outcome.import = ImportDownloadedJournals(db, dataFolder, outcome.estimate, progress, sink);
    const QString from = QStringLiteral("%1 %2").arg(period.startDate.toString(Qt::ISODate),
                                                     period.startTime.toString(QStringLiteral("HH:mm:ss")));
    const QString to = QStringLiteral("%1 %2").arg(period.endDate.toString(Qt::ISODate),
                                                   period.endTime.toString(QStringLiteral("HH:mm:ss")));
    for (const ScaleDownloadNote &note : std::as_const(outcome.notes.scales)) {
        const qint64 rows =
            note.pages == 0
                ? 0
                : Db::scalar(db, QStringLiteral("SELECT COUNT(*) FROM reportTable WHERE scalesCode = ?"), {note.code});
        Audit::record(AuditKind::JournalDownload,
                      {{"from", from}, {"to", to}, {"pages", note.pages}, {"rows", rows}, {"ok", note.ok}},
                      note.connection, note.code);
    }
    return outcome;
}
