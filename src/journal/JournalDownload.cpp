/*
 * Fetches each chosen scale's journal page by page over HTTP into numbered JSON files of the data
 * folder, then has them imported and writes one audit entry per scale. DownloadAndImportJournals
 * is the entry point: it returns at once when no scale is chosen, runs DownloadJournals, then
 * imports unless keepJournalWhenNoneAnswers holds the journal back. DownloadJournals clears old
 * journal files, probes each scale, asks pages at offsets stepping by kJournalPageSize until the
 * scale has nothing more, and deletes a scale's saved pages when it fails or is cancelled. The
 * per-scale deadline, the total byte bound and the cancel callback can each end the loop, and
 * register marks are written as each scale finishes.
 */
#include "journal/JournalDownload.h"

#include "audit/AuditTrail.h"
#include "base/AppSettings.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "db/Statement.h"
#include "journal/JournalText.h"
#include "scales/HttpClient.h"
#include "scales/JsonReader.h"
#include "scales/ScalesRegister.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QDeadlineTimer>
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
        // The unsigned counter wraps past its largest value instead of overflowing.
        ++number;
    }
}

// Read by applyDownloadSettings in seconds and megabytes; DownloadOptions holds milliseconds and
// bytes.
const QString kScaleDeadlineKey = QStringLiteral("Download/ScaleDeadlineSeconds");
const QString kMaxTotalKey = QStringLiteral("Download/MaxTotalMB");

QString scaleDeadlineText(const QString &connection, int deadlineMs)
{
    // The deadline is shown in whole seconds: 600000 ms reads as 600.
    return QStringLiteral("Весы %1 не передали журнал за %2 с (Settings.ini, [Download] ScaleDeadlineSeconds): "
                          "загрузка с них прервана, полученные от них страницы удалены.")
        .arg(connection)
        .arg(deadlineMs / 1000);
}

QString totalSizeText(const QString &connection, qint64 maxBytes)
{
    // The shift turns bytes into megabytes, rounding down: 2048 << 20 reads as 2048.
    return QStringLiteral("Страницы журналов превысили %1 МБ (Settings.ini, [Download] MaxTotalMB): загрузка "
                          "остановлена на весах %2, их страницы удалены, следующие весы не опрошены.")
        .arg(maxBytes >> 20)
        .arg(connection);
}

// The registrations of a journal page; -1 when it is not a journal page.
qint64 pageRegistrations(const QByteArray &body)
{
    // Stays -1 unless the visitor meets a reportTable key; it becomes 0 there, so an empty array
    // is a journal page with no registration.
    qint64 count = -1;
    JsonVisitObject(decodeJournalBytes(body), [&](std::string_view key, JsonValue &value) {
        if (key != "reportTable")
            return;
        count = 0;
        // Only object elements count; a number or string in the array is passed over.
        value.forEachElement([&](JsonValue &element) {
            if (element.kind() == JsonKind::Object)
                ++count;
        });
    });
    return count;
}

} // namespace

DownloadPeriod defaultReportPeriod()
{
    const QDate today = Clock::now().date();
    // The end is the next midnight, so all of today lies inside the period.
    return {today, QTime(0, 0), today.addDays(1), QTime(0, 0)};
}

QString periodQueryText(const DownloadPeriod &period)
{
    // With "." as the separator the query carries 08.30.00, while the date is always yyyy-MM-dd;
    // the space between them is written already escaped as %20.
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
    // Hidden and system files are listed too, so such a page is removed as well; a failed remove
    // is not reported.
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

void applyDownloadSettings(DownloadOptions &options, const AppSettings &settings)
{
    // The current value is passed in seconds as the fallback (600000 ms as 600) and the result is
    // turned back into milliseconds.
    options.scaleDeadlineMs = settings.positiveValue(kScaleDeadlineKey, options.scaleDeadlineMs / 1000) * 1000;
    // The 64-bit shift turns 2048 MB into 2147483648 bytes, which an int cannot hold.
    options.maxTotalBytes = qint64(settings.positiveValue(kMaxTotalKey, int(options.maxTotalBytes >> 20))) << 20;
}

int JournalDownloadResult::keptPages() const
{
    int pages = 0;
    for (const ScaleDownload &scale : scales)
        pages += scale.pages;
    return pages;
}

int JournalDownloadResult::notJournalPages() const
{
    int pages = 0;
    for (const ScaleDownload &scale : scales)
        pages += scale.notJournalPages;
    return pages;
}

JournalDownloadResult DownloadJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                       Progress &progress, const DownloadOptions &options)
{
    // Old pages go first, so the import that follows sees only this download's files.
    deleteJournalFiles(dataFolder);
    const QString query = periodQueryText(period);
    HttpClient client(options.connectTimeoutMs, options.readTimeoutMs);
    // Each body is bounded at 500 * 16 KB = 8,192,000 bytes.
    client.setMaxBodySize(kJournalPageMaxBytes);
    client.setCancelled(options.cancelled);
    // Kept before the loop, because setDeadline below shortens the client's deadline page by page.
    const int pageDeadlineMs = client.deadline();
    const QList<qint64> chosen = scalesToDownload(db, options);
    progress.showProgress(int(chosen.size()), QStringLiteral("Выгрузка данных..."), false);
    if (options.cancelled)
        progress.offerCancel();
    // An unset callback means the download is never cancelled.
    auto cancelled = [&] { return options.cancelled && options.cancelled(); };
    // The grids hear of the whole download once, when it is over.
    ScalesRegisterNotifier::Batch batch;

    JournalDownloadResult result;
    int files = 0;
    qint64 totalBytes = 0;
    bool stopAll = false;
    // The register's rows set the order; chosen only filters them.
    for (const ScalesRow &row : ScalesRegister::rows(db)) {
        if (!chosen.contains(row.id))
            continue;
        // Checked before each scale, so after a total-size stop or a cancel the remaining scales
        // are absent from result.scales.
        if (stopAll || cancelled())
            break;
        // Both codes start as the registered one, which is what a scale failing the probe keeps in
        // the result.
        ScaleDownload scale{row.id, row.connection, row.scalesCode, row.scalesCode};
        QString reportedCode;
        if (!ProbeScales(scale.connection, reportedCode, options.probe)) {
            ScalesRegister::markJournalFailed(db, scale.id);
            result.scales.append(scale);
            continue;
        }
        scale.reportedCode = reportedCode;
        // Started after the probe, so the probe's time is not charged to the scale's deadline.
        const QDeadlineTimer scaleDeadline(options.scaleDeadlineMs);
        QStringList saved; // this scale's pages, deleted when it fails
        int notJournal = 0;
        enum class End { Done, Failed, Cancelled } end = End::Done;
        // The default 1001 requests reach offsets 0 through 500000.
        for (int page = 0; page < options.maxRequestsPerScale; ++page) {
            if (scaleDeadline.hasExpired()) {
                result.problems << scaleDeadlineText(scale.connection, options.scaleDeadlineMs);
                end = End::Failed;
                break;
            }
            // A page waits the smaller of the page deadline and the scale's remaining time, at
            // least 1 ms: with 60000 per page and 20000 left, it gets 20000.
            client.setDeadline(int(std::min<qint64>(pageDeadlineMs, std::max<qint64>(1, scaleDeadline.remainingTime()))));
            // Page n asks offset n * 500 in 64 bits: page 3 asks offset=1500&count=500.
            const QUrl url(QStringLiteral("http://") + scale.connection + QStringLiteral("/get_reportTable?") + query
                           + QStringLiteral("&offset=") + QString::number(qint64(page) * kJournalPageSize)
                           + QStringLiteral("&count=") + QString::number(kJournalPageSize));
            const HttpResponse response = client.get(url, {{"Accept", "application/json"}});
            // The callback is asked too, since it may turn true while a page that still succeeded
            // was coming.
            if (response.error == HttpError::Cancelled || cancelled()) {
                end = End::Cancelled;
                break;
            }
            if (!response.succeeded()) {
                // Asking for the next pages of a scale that just failed would only repeat the
                // failure (up to a thousand times, a minute each for a silent one).
                if (response.error == HttpError::Deadline && scaleDeadline.hasExpired())
                    result.problems << scaleDeadlineText(scale.connection, options.scaleDeadlineMs);
                end = End::Failed;
                break;
            }
            // Every body received counts, including pages later deleted with a failed scale.
            totalBytes += response.body.size();
            if (totalBytes > options.maxTotalBytes) {
                result.problems << totalSizeText(scale.connection, options.maxTotalBytes);
                end = End::Failed;
                stopAll = true;
                break;
            }
            if (!response.body.isEmpty()) {
                // The name goes into saved before the write; a failed write throws out of the
                // whole download.
                QFile file(newJournalFilePath(dataFolder));
                saved << file.fileName();
                if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size())
                    throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + file.fileName());
            }
            // An empty body gives -1 but is not counted as a page that is no journal.
            const qint64 registrations = pageRegistrations(response.body);
            if (registrations < 0 && !response.body.isEmpty())
                ++notJournal;
            // The last page, or a partial page without a registration: the scale has nothing
            // more to give.
            if (response.statusCode == 200 || registrations <= 0) {
                scale.complete = true;
                break;
            }
            progress.keepAlive();
        }
        // Failed and cancelled scales lose all their pages, so the import never sees a partial
        // journal of a scale.
        if (end != End::Done) {
            for (const QString &path : std::as_const(saved))
                QFile::remove(path);
            saved.clear();
            scale.complete = false;
        }
        // A scale the user stopped keeps the marks it had before.
        if (end == End::Failed) {
            ScalesRegister::markJournalFailed(db, scale.id);
        } else if (end == End::Done) {
            // When the scale reports another code the result shows "-" as the register's code, and
            // the register is told of the difference.
            const bool codeDiffers = row.scalesCode != reportedCode;
            ScalesRegister::markJournalFetched(db, scale.id, RegsDateText(Clock::now()), codeDiffers);
            scale.answered = true;
            if (codeDiffers)
                scale.scalesCode = QStringLiteral("-");
        }
        files += int(saved.size());
        scale.pages = int(saved.size());
        // Pages that were no journal are reported only while pages of the scale are kept.
        scale.notJournalPages = saved.isEmpty() ? 0 : notJournal;
        result.scales.append(scale);
        if (end == End::Cancelled) {
            result.cancelled = true;
            break;
        }
        // Reached only by scales that passed the probe and were not cancelled.
        progress.stepProgress();
    }
    progress.hideProgressLater();
    // Three kept files give an estimate of 1500.
    result.estimate = files * kJournalPageSize;
    return result;
}

DownloadOutcome DownloadAndImportJournals(const QSqlDatabase &db, const QString &dataFolder, const DownloadPeriod &period,
                                          Progress &progress, const DownloadOptions &options,
                                          const std::function<void()> &beforeImport, RegistrationSink *sink)
{
    DownloadOutcome outcome;
    // Returning here, before DownloadJournals, leaves the old journal files and the journal
    // untouched.
    if (scalesToDownload(db, options).isEmpty()) {
        outcome.noScalesTicked = true;
        return outcome;
    }
    // Assigning through the base reference fills only the download's part and keeps the outcome's
    // own fields.
    JournalDownloadResult &downloaded = outcome;
    downloaded = DownloadJournals(db, dataFolder, period, progress, options);
    // With an empty list, as after a cancel before the first scale, none_of is true and the
    // journal is kept as well.
    outcome.journalKept = options.keepJournalWhenNoneAnswers
                          && std::none_of(outcome.scales.cbegin(), outcome.scales.cend(),
                                          [](const ScaleDownload &scale) { return scale.answered; });
    if (!outcome.journalKept) {
        if (beforeImport)
            beforeImport();
        outcome.import = ImportDownloadedJournals(db, dataFolder, outcome.estimate, progress, sink);
    }
    // The audit carries the period in ISO form with ":" whatever the user's time separator.
    const QString from = QStringLiteral("%1 %2").arg(period.startDate.toString(Qt::ISODate),
                                                     period.startTime.toString(QStringLiteral("HH:mm:ss")));
    const QString to = QStringLiteral("%1 %2").arg(period.endDate.toString(Qt::ISODate),
                                                   period.endTime.toString(QStringLiteral("HH:mm:ss")));
    for (const ScaleDownload &scale : std::as_const(outcome.scales)) {
        // Rows are counted by the reported code in the imported table; a scale without pages, or a
        // kept journal, records 0 without a query.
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
