#include "journal/JournalDownload.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "db/Statement.h"
#include "journal/JournalText.h"
#include "scales/HttpClient.h"
#include "scales/ScalesRegister.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

// A page holds at most 500 registrations of a few hundred bytes each; 16 KB apiece leaves room
// for long names written as \u escapes, and still stops a scale that sends without end.
constexpr qint64 kJournalPageMaxBytes = qint64(kJournalPageSize) * 16 * 1024;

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

DownloadPeriod defaultReportPeriod()
{
    const QDate today = Clock::now().date();
    return {today, QTime(0, 0), today.addDays(1), QTime(0, 0)};
}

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

QList<qint64> scalesToDownload(const QSqlDatabase &db, const DownloadOptions &options)
{
    // Chosen rows deleted meanwhile drop out; the order is the register's, whatever the caller's.
    const QList<ScalesRow> rows =
        options.scales ? ScalesRegister::rows(db) : ScalesRegister::ticked(db, ScalesTick::Journal);
    QList<qint64> ids;
    for (const ScalesRow &row : rows)
        if (!options.scales || options.scales->contains(row.id))
            ids.append(row.id);
    return ids;
}

JournalDownloadResult DownloadJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                       Progress &progress, const DownloadOptions &options)
{
    deleteJournalFiles(dataFolder);
    const QString query = periodQueryText(period);
    HttpClient client(options.connectTimeoutMs, options.readTimeoutMs);
    client.setMaxBodySize(kJournalPageMaxBytes);
    const QList<qint64> chosen = scalesToDownload(db, options);
    progress.showProgress(int(chosen.size()), QStringLiteral("Выгрузка данных..."), false);
    // The grids hear of the whole download once, when it is over.
    ScalesRegisterNotifier::Batch batch;

    JournalDownloadResult result;
    int files = 0;
    for (const ScalesRow &row : ScalesRegister::rows(db)) {
        if (!chosen.contains(row.id))
            continue;
        ScaleDownload scale{row.id, row.connection, row.scalesCode, row.scalesCode};
        QString reportedCode;
        if (!ProbeScales(scale.connection, reportedCode, options.probe)) {
            ScalesRegister::markJournalFailed(db, scale.id);
            result.scales.append(scale);
            continue;
        }
        scale.reportedCode = reportedCode;
        for (int page = 0; page < options.maxRequestsPerScale; ++page) {
            const QUrl url(QStringLiteral("http://") + scale.connection + QStringLiteral("/get_reportTable?") + query
                           + QStringLiteral("&offset=") + QString::number(qint64(page) * kJournalPageSize)
                           + QStringLiteral("&count=") + QString::number(kJournalPageSize));
            const HttpResponse response = client.get(url, {{"Accept", "application/json"}});
            if (!response.succeeded()) {
                // Asking for the next pages of a scale that just failed would only repeat the
                // failure (up to a thousand times, a minute each for a silent one).
                ScalesRegister::markJournalFailed(db, scale.id);
                scale.answered = false;
                break;
            }
            const bool codeDiffers = row.scalesCode != reportedCode;
            ScalesRegister::markJournalFetched(db, scale.id, RegsDateText(Clock::now()), codeDiffers);
            scale.answered = true;
            if (codeDiffers)
                scale.scalesCode = QStringLiteral("-");
            if (!response.body.isEmpty()) {
                QFile file(newJournalFilePath(dataFolder));
                if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size())
                    throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + file.fileName());
                ++files;
                ++scale.pages;
            }
            if (response.statusCode == 200) {
                scale.complete = true;
                break;
            }
            progress.keepAlive();
        }
        result.scales.append(scale);
        progress.stepProgress();
    }
    progress.hideProgressLater();
    result.estimate = files * kJournalPageSize;
    return result;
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
    const JournalDownloadResult downloaded = DownloadJournals(db, dataFolder, period, progress, options);
    outcome.estimate = downloaded.estimate;
    outcome.scales = downloaded.scales;
    outcome.journalKept = options.keepJournalWhenNoneAnswers
                          && std::none_of(outcome.scales.cbegin(), outcome.scales.cend(),
                                          [](const ScaleDownload &scale) { return scale.answered; });
    if (!outcome.journalKept) {
        if (beforeImport)
            beforeImport();
        outcome.import = ImportDownloadedJournals(db, dataFolder, outcome.estimate, progress, sink);
    }
    const QString from = QStringLiteral("%1 %2").arg(period.startDate.toString(Qt::ISODate),
                                                     period.startTime.toString(QStringLiteral("HH:mm:ss")));
    const QString to = QStringLiteral("%1 %2").arg(period.endDate.toString(Qt::ISODate),
                                                   period.endTime.toString(QStringLiteral("HH:mm:ss")));
    for (const ScaleDownload &scale : std::as_const(outcome.scales)) {
        const qint64 rows = scale.pages == 0 || outcome.journalKept
                                ? 0
                                : Db::scalar(db, QStringLiteral("SELECT COUNT(*) FROM reportTable WHERE scalesCode = ?"),
                                             {scale.reportedCode});
        Audit::record(AuditKind::JournalDownload,
                      {{"from", from}, {"to", to}, {"pages", scale.pages}, {"rows", rows}, {"ok", scale.complete}},
                      scale.connection, scale.reportedCode);
    }
    return outcome;
}
