#include "journal/JournalDownload.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "db/Statement.h"
#include "journal/JournalText.h"
#include "scales/HttpClient.h"

#include <QDir>
#include <QFile>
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

int DownloadJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                     Progress &progress, const DownloadOptions &options)
{
    deleteJournalFiles(dataFolder);
    const QString query = periodQueryText(period);
    HttpClient client(options.connectTimeoutMs, options.readTimeoutMs);
    client.setMaxBodySize(kJournalPageMaxBytes);
    const QList<qint64> chosen = scalesToDownload(db, options);
    progress.showProgress(int(chosen.size()), QStringLiteral("Выгрузка данных..."), false);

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
    for (const Scale &scale : scales) {
        QString reportedCode;
        if (!ProbeScales(scale.connection, reportedCode, options.probe)) {
            markFailed(db, scale.id);
            continue;
        }
        for (int page = 0; page < options.maxRequestsPerScale; ++page) {
            const QUrl url(QStringLiteral("http://") + scale.connection + QStringLiteral("/get_reportTable?") + query
                           + QStringLiteral("&offset=") + QString::number(qint64(page) * kJournalPageSize)
                           + QStringLiteral("&count=") + QString::number(kJournalPageSize));
            const HttpResponse response = client.get(url, {{"Accept", "application/json"}});
            if (!response.succeeded()) {
                // Asking for the next pages of a scale that just failed would only repeat the
                // failure (up to a thousand times, a minute each for a silent one).
                markFailed(db, scale.id);
                break;
            }
            markFetched(db, scale.id, scale.code != reportedCode);
            if (!response.body.isEmpty()) {
                QFile file(newJournalFilePath(dataFolder));
                if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size())
                    throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + file.fileName());
                ++files;
            }
            if (response.statusCode == 200)
                break;
            progress.keepAlive();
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
    outcome.estimate = DownloadJournals(db, dataFolder, period, progress, options);
    if (beforeImport)
        beforeImport();
    outcome.import = ImportDownloadedJournals(db, dataFolder, outcome.estimate, progress, sink);
    return outcome;
}
