// vesotrek-cli archive …: the workstation's archive from the command line, with the window's
// outputs: reports, the journal and the statistics over any period, gaps for a nightly alert, and
// the retention's purge.
#include "Cli.h"

#include "archive/ArchiveJournalView.h"
#include "archive/ArchiveStatistics.h"
#include "archive/WorkstationArchive.h"
#include "base/Clock.h"
#include "base/DataFolder.h"
#include "db/Database.h"
#include "journal/JournalDownload.h"
#include "journal/JournalText.h"
#include "output/StatisticsSpreadsheet.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Opens the workstation archive before an import, and purges on opening as the archive's startup
// does. A startup message is printed as an error, but the work goes on. A purge note appears only
// when rows were removed. An archive that cannot be opened ends the command with ExitFailed. After
// that, an append is started for the session's mode.
std::unique_ptr<Archive::Append> openArchiveForImport(const CliOptions &options, const Session &session,
                                                      Progress &progress)
{
    try {
        const Archive::ArchiveStartup startup = Archive::openWorkstationArchive(Clock::now().date(), progress);
        if (!startup.message.isEmpty())
            Out::error(QStringLiteral("archive: ") + startup.message);
        if (startup.purged && startup.purged->rows > 0)
            Out::note(options, QStringLiteral("archive: ") + Archive::purgeText(*startup.purged));
    } catch (const Archive::ArchiveUnavailable &error) {
        throw CliError(ExitFailed, QStringLiteral("archive: %1 (nothing was downloaded or imported)").arg(error.text()));
    }
    return Archive::beginWorkstationAppend(session.mode());
}

// An empty summary of the append's counts means nothing was added, so no note is printed.
void noteAppend(const CliOptions &options, const QString &command, const Archive::Append &append)
{
    const QString text = Archive::appendText(append.counts());
    if (!text.isEmpty())
        Out::note(options, command + QStringLiteral(": ") + text);
}

namespace {

QDateTime readMoment(const QString &command, const char *option, const QString &text)
{
    // Only this exact format with seconds is accepted, apart from spaces at either end.
    // "2024-03-05 08:00" fails and ends the command with ExitUsage.
    const QDateTime moment = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!moment.isValid())
        throw CliError(ExitUsage, QStringLiteral("%1: --%2 \"%3\" is not a date and time like \"2024-03-05 08:00:00\"")
                                      .arg(command, QLatin1String(option), text));
    return moment;
}

// The archive's period: both ends, or neither (everything archived).
Archive::RowFilter readFilter(const CliOptions &options, const QString &command)
{
    // Giving just one end of the period is a usage error.
    if (options.from.isEmpty() != options.to.isEmpty())
        throw CliError(ExitUsage,
                       QStringLiteral("%1: give both --from and --to, or neither for the whole archive").arg(command));
    Archive::RowFilter filter;
    if (!options.from.isEmpty()) {
        const QDateTime from = readMoment(command, "from", options.from);
        const QDateTime to = readMoment(command, "to", options.to);
        // A period whose two ends are equal is accepted. Only an end that comes before the start
        // is refused.
        if (from > to)
            throw CliError(ExitUsage, QStringLiteral("%1: the period ends before it starts (%2 - %3)")
                                          .arg(command, options.from, options.to));
        filter.from = Archive::momentOf(from);
        filter.to = Archive::momentOf(to);
    }
    // Codes are separated by commas, empty pieces are skipped, and each code is trimmed. "01,
    // 02,," gives 01 and 02. With no option given, the lists stay empty.
    for (const QString &code : options.scales.split(QLatin1Char(','), Qt::SkipEmptyParts))
        filter.scales << code.trimmed();
    for (const QString &code : options.goods.split(QLatin1Char(','), Qt::SkipEmptyParts))
        filter.goods << code.trimmed();
    return filter;
}

// The period for the titles of reports and workbooks: the one given, or the archive's own span.
DownloadPeriod titlePeriod(const Archive::RowFilter &filter, Archive::JournalArchive &archive)
{
    // Both ends being zero means no period was given, so the archive's first and last moments
    // stand in for it.
    ReportMoment from = filter.from, to = filter.to;
    if (!from && !to) {
        const Archive::ArchiveStatus status = archive.status();
        from = status.first;
        to = status.last;
    }
    // A ReportMoment is counted here as seconds from 1899-12-30 00:00, so 86400 becomes 1899-12-31
    // 00:00.
    auto toDateTime = [](ReportMoment moment) { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(moment); };
    const QDateTime start = toDateTime(from), end = toDateTime(to);
    return {start.date(), start.time(), end.date(), end.time()};
}

// Opens the archive as openArchiveForImport does, but prints a purge as an ordinary output line.
// It returns the open workstation archive, and runArchive closes it.
Archive::JournalArchive &openArchive(Progress &progress)
{
    try {
        const Archive::ArchiveStartup startup = Archive::openWorkstationArchive(Clock::now().date(), progress);
        if (!startup.message.isEmpty())
            Out::error(QStringLiteral("archive: ") + startup.message);
        if (startup.purged && startup.purged->rows > 0)
            Out::line(Archive::purgeText(*startup.purged));
    } catch (const Archive::ArchiveUnavailable &error) {
        throw CliError(ExitFailed, QStringLiteral("archive: ") + error.text());
    }
    return *Archive::workstationArchive();
}

QString sizeText(qint64 bytes)
{
    // 1572864 bytes gives "1.5 MB". A negative size, where none is known, gives "-".
    return bytes < 0 ? QStringLiteral("-")
                     : QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

int archiveStatus(const CliOptions &options, Archive::JournalArchive &archive)
{
    const Archive::ArchiveStatus s = archive.status();
    // A moment of zero means the archive has no rows at that end and is shown as "-".
    const QString first = s.first ? Archive::momentText(s.first) : QStringLiteral("-");
    const QString last = s.last ? Archive::momentText(s.last) : QStringLiteral("-");
    const QString purged =
        s.lastPurge.isValid() ? s.lastPurge.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("-");
    // With --json the whole status is one compact object on one line. Otherwise it is a two-column
    // table.
    if (options.json) {
        Out::line(
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("backend"), s.backend},
                                                        {QStringLiteral("location"), s.location},
                                                        {QStringLiteral("rows"), s.rows},
                                                        {QStringLiteral("conflicts"), s.conflicts},
                                                        {QStringLiteral("bytes"), s.bytes},
                                                        {QStringLiteral("first"), first},
                                                        {QStringLiteral("last"), last},
                                                        {QStringLiteral("scales"), QJsonArray::fromStringList(s.scales)},
                                                        {QStringLiteral("retentionMonths"), s.retentionMonths},
                                                        {QStringLiteral("lastPurge"), purged}})
                                  .toJson(QJsonDocument::Compact)));
        return ExitDone;
    }
    Out::table({{QStringLiteral("archive"), s.backend + QStringLiteral(" ") + s.location},
                {QStringLiteral("rows"), QString::number(s.rows)},
                {QStringLiteral("conflicts"), QString::number(s.conflicts)},
                {QStringLiteral("size"), sizeText(s.bytes)},
                {QStringLiteral("first"), first},
                {QStringLiteral("last"), last},
                {QStringLiteral("scales"), s.scales.isEmpty() ? QStringLiteral("-") : s.scales.join(QLatin1Char(','))},
                {QStringLiteral("retention"), QStringLiteral("%1 months").arg(s.retentionMonths)},
                {QStringLiteral("last purge"), purged}});
    return ExitDone;
}

int archiveGaps(const CliOptions &options, Archive::JournalArchive &archive)
{
    // With --json, each gap is one compact line. The table gets its header only when at least one
    // gap exists.
    const std::vector<Archive::NumberGap> gaps = archive.gaps(readFilter(options, QStringLiteral("archive gaps")));
    QList<QStringList> table;
    if (!options.json && !gaps.empty())
        table << QStringList{QStringLiteral("scale"), QStringLiteral("missing"), QStringLiteral("count"),
                             QStringLiteral("after"), QStringLiteral("before")};
    for (const Archive::NumberGap &gap : gaps) {
        // A gap of one number shows that number. Numbers 101 to 103 missing show "101-103".
        const QString numbers = gap.firstMissing == gap.lastMissing
                                    ? QString::number(gap.firstMissing)
                                    : QStringLiteral("%1-%2").arg(gap.firstMissing).arg(gap.lastMissing);
        if (options.json)
            Out::line(
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("scale"), gap.scalesCode},
                                                            {QStringLiteral("firstMissing"), gap.firstMissing},
                                                            {QStringLiteral("lastMissing"), gap.lastMissing},
                                                            {QStringLiteral("after"), Archive::momentText(gap.before)},
                                                            {QStringLiteral("before"), Archive::momentText(gap.after)}})
                                      .toJson(QJsonDocument::Compact)));
        else
            table << QStringList{gap.scalesCode, numbers, QString::number(gap.missing()),
                                 Archive::momentText(gap.before), Archive::momentText(gap.after)};
    }
    Out::table(table);
    if (gaps.empty()) {
        Out::note(options, QStringLiteral("archive gaps: none"));
        return ExitDone;
    }
    Out::note(options, QStringLiteral("archive gaps: %1 found").arg(gaps.size()));
    // Finding any gap returns ExitSomeScalesFailed rather than ExitDone, so a scheduled run can
    // alert on the exit code alone.
    return ExitSomeScalesFailed;
}

int archivePurge(const CliOptions &options, Archive::JournalArchive &archive, Progress &progress)
{
    // The purge is measured from today's date on the clock. The cutoff and the counts of removed
    // rows, summaries and conflicts are printed afterwards.
    const Archive::PurgeResult purged = archive.purge(Clock::now().date(), progress);
    if (options.json)
        Out::line(
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("rows"), purged.rows},
                                                        {QStringLiteral("summaries"), purged.summaries},
                                                        {QStringLiteral("conflicts"), purged.conflicts},
                                                        {QStringLiteral("cutoff"), Archive::momentText(purged.cutoff)}})
                                  .toJson(QJsonDocument::Compact)));
    else
        Out::line(Archive::purgeText(purged));
    return ExitDone;
}

int archiveConflicts(const CliOptions &options, Archive::JournalArchive &archive)
{
    // Each conflict pairs the archived row with an incoming row that has the same key (scale, id,
    // moment), together with the host that sent the incoming row.
    const std::vector<Archive::Conflict> conflicts =
        archive.conflicts(readFilter(options, QStringLiteral("archive conflicts")));
    QList<QStringList> table;
    if (!conflicts.empty())
        table << QStringList{QStringLiteral("scale"),    QStringLiteral("id"),       QStringLiteral("time"),
                             QStringLiteral("archived"), QStringLiteral("incoming"), QStringLiteral("from")};
    // Number 12, pack P1, 500 g, operator 7 and task T give "№12 P1 500 г 7 T".
    auto rowText = [](const Archive::ArchivedRow &row) {
        return QStringLiteral("№%1 %2 %3 г %4 %5")
            .arg(row.number)
            .arg(row.packCode)
            .arg(row.weightGr)
            .arg(row.operatorCode, row.taskNumber);
    };
    for (const Archive::Conflict &c : conflicts)
        table << QStringList{c.archived.key.scalesCode,
                             QString::number(c.archived.key.regId),
                             Archive::momentText(c.archived.key.moment),
                             rowText(c.archived),
                             rowText(c.incoming),
                             c.host};
    Out::table(table);
    Out::note(options, QStringLiteral("archive conflicts: %1").arg(conflicts.size()));
    return ExitDone;
}

StatisticsGrouping readGrouping(const QString &by)
{
    // An empty --by means grouping by goods. Any word not listed ends the command with ExitUsage.
    if (by.isEmpty() || by == QLatin1String("goods"))
        return StatisticsGrouping::Goods;
    if (by == QLatin1String("scale"))
        return StatisticsGrouping::GoodsAndScale;
    if (by == QLatin1String("hour"))
        return StatisticsGrouping::GoodsAndHour;
    if (by == QLatin1String("shift"))
        return StatisticsGrouping::GoodsAndShift;
    if (by == QLatin1String("day"))
        return StatisticsGrouping::GoodsAndDay;
    throw CliError(ExitUsage, QStringLiteral("archive stats: --by %1: say goods, scale, hour, shift or day").arg(by));
}

int archiveStats(const CliOptions &options, Archive::JournalArchive &archive)
{
    const QString command = QStringLiteral("archive stats");
    const Archive::RowFilter filter = readFilter(options, command);
    StatisticsOptions statistics;
    statistics.grouping = readGrouping(options.by);
    statistics.failedFirst = options.failedFirst;
    // Statistics are built from the archive's hourly summaries, not from its rows.
    StatisticsResult result = Archive::StatisticsFromSummaries(archive.summaries(filter), statistics);
    // The summaries hold whole hours; the rows of a period that starts or ends inside an hour
    // are the summaries' hours, which the title says.
    if (!options.output.isEmpty()) {
        // Any extension other than .xlsx is refused before anything is computed for the file or
        // written.
        if (!options.output.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
            throw CliError(ExitUsage, QStringLiteral("%1: the statistics are saved as a workbook (.xlsx)").arg(command));
        const DownloadPeriod period = titlePeriod(filter, archive);
        const QString title =
            QStringLiteral("Статистика архива за период с %1 по %2")
                .arg(QDateTime(period.startDate, period.startTime).toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                     QDateTime(period.endDate, period.endTime).toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        QStringList subject;
        if (!filter.scales.isEmpty())
            subject << QStringLiteral("Весы: ") + filter.scales.join(QStringLiteral(", "));
        if (!filter.goods.isEmpty())
            subject << QStringLiteral("Товары: ") + filter.goods.join(QStringLiteral(", "));
        // writeUserFile is handed the export as a callback that takes the path it chooses.
        writeUserFile(command, options.output, [&](const QString &path) {
            ExportStatisticsSpreadsheet(result, path, title, subject.join(QStringLiteral("; ")), Clock::now());
        });
        return ExitDone;
    }
    QList<QStringList> table;
    // The table shows a fixed choice of columns plus the last one. JSON gets every column, keyed
    // by its title.
    const QList<int> shown{0, 1, 4, 5, 6, 7, 8, 9, StatisticsColumnCount() - 1};
    if (!options.json) {
        QStringList header;
        for (int column : shown)
            header << StatisticsColumnTitle(column);
        table << header;
    }
    for (const StatisticsRow &row : result.rows) {
        if (options.json) {
            QJsonObject object;
            for (int column = 0; column < StatisticsColumnCount(); ++column)
                object.insert(StatisticsColumnTitle(column),
                              QJsonValue::fromVariant(StatisticsCell(result, row, column)));
            Out::line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
            continue;
        }
        QStringList cells;
        for (int column : shown)
            cells << StatisticsCell(result, row, column).toString();
        table << cells;
    }
    Out::table(table);
    // A text about rows kept apart from the statistics is printed only when there is one.
    const QString apart = StatisticsApartText(result);
    if (!apart.isEmpty())
        Out::note(options, apart);
    return ExitDone;
}

// Reports and the journal export are the journal's own commands, run on a data folder of their
// own whose journal holds the archive's rows of the filter: the same files as from the journal.
int archiveReportOrExport(const CliOptions &options, Archive::JournalArchive &archive, Progress &progress)
{
    // The archive's arguments must be exactly two words, such as "report operators" or "export
    // journal". Any first word other than report is run as an export.
    const bool report = options.arguments.value(0) == QLatin1String("report");
    const QString command = QStringLiteral("archive ") + options.arguments.join(QLatin1Char(' '));
    if (options.arguments.size() != 2)
        throw CliError(ExitUsage, report ? QStringLiteral("archive report: say operators, goods or express")
                                         : QStringLiteral("archive export: say journal"));
    const Archive::RowFilter filter = readFilter(options, command);
    // The temporary folder lives until this function returns, so it outlasts the journal command
    // run on it and is removed afterwards.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw CliError(ExitFailed, QStringLiteral("%1: cannot create a temporary folder").arg(command));
    {
        // A database of this version, as the journal's commands expect to find it.
        Db::connectAndCheckVersion(folder.path() + QLatin1Char('/'));
        Db::closeMainConnection();
        // The view's braces end its lifetime before the journal command opens the same folder.
        Archive::ArchiveJournalView view(folder.path() + QLatin1Char('/'), QLatin1String(Db::kFileName));
        // A period with no archived registrations ends the command with ExitFailed before any
        // report is made.
        if (view.fill(archive, filter, progress) == 0)
            throw CliError(ExitFailed,
                           QStringLiteral("%1: the archive holds no registrations of this period").arg(command));
    }
    // The journal command runs on a copy of the options: the subcommand word becomes the command
    // and the rest its arguments. The data folder is the temporary one, and the mode is reset.
    // Scales and goods are cleared because the view has already filtered the rows by them.
    CliOptions journal = options;
    journal.command = options.arguments.value(0);
    journal.arguments = options.arguments.mid(1);
    journal.dataDir = folder.path();
    journal.mode.reset();
    journal.scales.clear();
    journal.goods.clear();
    // With no period given, from and to are filled with the archive's span, written in the format
    // readMoment accepts, so the report titles name that span.
    if (filter.from == 0 && filter.to == 0) {
        // The titles name the archive's span when no period was asked.
        const DownloadPeriod span = titlePeriod(filter, archive);
        journal.from = QDateTime(span.startDate, span.startTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        journal.to = QDateTime(span.endDate, span.endTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return report ? runReport(journal) : runExport(journal);
}

} // namespace

// Checks the subcommand and its argument count before the archive is opened. Only report, export
// and retention take more words after the subcommand. The archive is opened once, and every later
// return or throw closes it.
int runArchive(const CliOptions &options)
{
    const QString what = options.arguments.value(0);
    const QStringList known{QStringLiteral("status"),    QStringLiteral("report"),   QStringLiteral("stats"),
                            QStringLiteral("export"),    QStringLiteral("gaps"),     QStringLiteral("purge"),
                            QStringLiteral("conflicts"), QStringLiteral("retention")};
    if (!known.contains(what))
        throw CliError(ExitUsage,
                       QStringLiteral("archive: say status, report, stats, export, gaps, conflicts, retention or purge "
                                      "(see vesotrek-cli --help)"));
    if (what != QLatin1String("report") && what != QLatin1String("export") && what != QLatin1String("retention")
        && options.arguments.size() != 1)
        throw CliError(ExitUsage, QStringLiteral("archive %1: unexpected %2")
                                      .arg(what, options.arguments.mid(1).join(QLatin1Char(' '))));
    TerminalProgress progress(options.quiet);
    Archive::JournalArchive &archive = openArchive(progress);
    // The destructor of this local runs on every return and on every exception after the archive
    // is open, and closes the archive.
    struct Close {
        ~Close() { Archive::closeWorkstationArchive(); }
    } close;
    if (what == QLatin1String("status"))
        return archiveStatus(options, archive);
    if (what == QLatin1String("gaps"))
        return archiveGaps(options, archive);
    if (what == QLatin1String("purge"))
        return archivePurge(options, archive, progress);
    if (what == QLatin1String("conflicts"))
        return archiveConflicts(options, archive);
    if (what == QLatin1String("stats"))
        return archiveStats(options, archive);
    if (what == QLatin1String("retention")) {
        if (options.arguments.size() > 2)
            throw CliError(ExitUsage, QStringLiteral("archive retention: give the months, or nothing to see them"));
        // The new retention must be a positive whole number. setRetentionMonths returns the value
        // it stored, which can be raised to the minimum. Asking for fewer months stores the
        // minimum, prints an error, and still ends with ExitDone.
        if (options.arguments.size() == 2) {
            bool ok = false;
            const int months = options.arguments.at(1).toInt(&ok);
            if (!ok || months <= 0)
                throw CliError(ExitUsage, QStringLiteral("archive retention: \"%1\" is not a number of months")
                                              .arg(options.arguments.at(1)));
            const int stored = archive.setRetentionMonths(months);
            if (stored != months)
                Out::error(QStringLiteral("archive retention: rows are kept at least %1 months")
                               .arg(Archive::kMinimumRetentionMonths));
        }
        // The retention in force is printed whether or not it was just changed.
        Out::line(QStringLiteral("%1 months").arg(archive.retentionMonths()));
        return ExitDone;
    }
    // Only report and export are left at this point.
    return archiveReportOrExport(options, archive, progress);
}
