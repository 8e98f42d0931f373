/*
 * Carries out the download, import, report and export commands. Each checks its arguments first:
 * period, output kind, file names and readability. Only then does it build a Session, so a usage
 * mistake ends the run before the data folder lock is taken or the database opened. download and
 * import add to the journal through an archive append from openArchiveForImport, then print their
 * counts as one JSON line or a summary. report and export require a non-empty journal and write
 * the file through writeUserFile, which writes under a temporary name and renames it into place.
 * The export is recorded in the audit trail only after that rename succeeds.
 */
#include "Cli.h"

#include "archive/JournalArchive.h"
#include "base/AppContext.h"
#include "db/Database.h"
#include "journal/JournalDownload.h"
#include "journal/JournalImport.h"
#include "journal/JournalSpreadsheetImport.h"
#include "journal/ReportCaption.h"
#include "journal/Reports.h"
#include "journal/SummaryReport.h"
#include "output/ExportAudit.h"
#include "output/JournalSpreadsheet.h"
#include "output/JsonExport.h"
#include "output/ReportSpreadsheets.h"
#include "output/SaveReport.h"
#include "scales/ScalesRegister.h"
#include "scales/Upload.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Only "yyyy-MM-dd HH:mm:ss" is accepted, after trimming: "2024-03-05 8:00:00" or a missing
// seconds part gives ExitUsage.
QDateTime readMoment(const QString &command, const char *option, const QString &text)
{
    const QDateTime moment = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!moment.isValid())
        throw CliError(ExitUsage, QStringLiteral("%1: --%2 \"%3\" is not a date and time like \"2024-03-05 08:00:00\"")
                                      .arg(command, QLatin1String(option), text));
    return moment;
}

// The period of a command: both ends given, or (reports and exports only) the window's default,
// today 00:00:00 to tomorrow 00:00:00.
DownloadPeriod readPeriod(const CliOptions &options, const QString &command, bool required)
{
    // One end alone is always an error. Neither end is an error only when required is set:
    // download needs both ends, while reports and exports fall back to the default.
    if (options.from.isEmpty() != options.to.isEmpty() || (required && options.from.isEmpty()))
        throw CliError(ExitUsage, QStringLiteral("%1: give both --from and --to").arg(command));
    if (options.from.isEmpty())
        return defaultReportPeriod();
    const QDateTime from = readMoment(command, "from", options.from);
    const QDateTime to = readMoment(command, "to", options.to);
    // Equal ends are allowed; only an end earlier than the start is refused.
    if (from > to)
        throw CliError(ExitUsage, QStringLiteral("%1: the period ends before it starts (%2 - %3)")
                                      .arg(command, options.from, options.to));
    // The two moments are split into separate date and time parts of the period.
    return {from.date(), from.time(), to.date(), to.time()};
}

enum class FileKind { Workbook, Json };

// The suffix is taken after the last dot and lower-cased. "OUT.XLSX" is a workbook, while
// "out.xlsx.bak" and a name with no dot are refused.
FileKind outputKind(const QString &command, const QString &output)
{
    if (output.isEmpty())
        throw CliError(ExitUsage, QStringLiteral("%1: --output FILE.xlsx or FILE.json is needed").arg(command));
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return FileKind::Workbook;
    if (suffix == QLatin1String("json"))
        return FileKind::Json;
    throw CliError(ExitUsage,
                   QStringLiteral("%1: --output %2: the file must end in .xlsx or .json").arg(command, output));
}

void requireJournal(const QString &command, const Session &session)
{
    // A count of zero or less means there is nothing to report or export.
    if (Db::countRows(session.db(), QStringLiteral("reportTable")) <= 0)
        throw CliError(ExitFailed, QStringLiteral("%1: the journal of %2 is empty; download or import one first")
                                       .arg(command, session.folder()));
}

// The register rows a download asks: the ticked ones, all, or those of the codes or addresses.
QList<qint64> chooseScales(const QString &choice, const QSqlDatabase &db)
{
    QList<qint64> ids;
    // Without --scales the download takes the rows ticked for the journal; an empty tick list
    // returns no ids, which runDownload turns into an error.
    if (choice.isEmpty()) {
        for (const ScalesRow &row : ScalesRegister::ticked(db, ScalesTick::Journal))
            ids.append(row.id);
        return ids;
    }
    const QList<ScalesRow> rows = ScalesRegister::rows(db);
    // "all" is matched exactly and takes every register row, ticked or not.
    if (choice == QLatin1String("all")) {
        for (const ScalesRow &row : rows)
            ids.append(row.id);
        return ids;
    }
    // A key matches a row by its code, its connection text or the address made from the
    // connection. One key may pick several rows, and a row picked twice is listed once. Empty
    // parts are skipped: "A1,,B2" gives two keys.
    for (const QString &key : choice.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString wanted = key.trimmed();
        bool found = false;
        for (const ScalesRow &row : rows)
            if (row.scalesCode == wanted || row.connection == wanted || ConnectionAddress(row.connection) == wanted) {
                found = true;
                if (!ids.contains(row.id))
                    ids.append(row.id);
            }
        // One unknown key rejects the whole choice, before anything is downloaded.
        if (!found)
            throw CliError(ExitUsage,
                           QStringLiteral("download: --scales: no registered scale with code or address %1").arg(wanted));
    }
    return ids;
}

} // namespace

int runDownload(const CliOptions &options)
{
    if (!options.arguments.isEmpty())
        throw CliError(ExitUsage,
                       QStringLiteral("download: unexpected %1").arg(options.arguments.join(QLatin1Char(' '))));
    // The period is required and is checked before the Session takes the folder.
    const DownloadPeriod period = readPeriod(options, QStringLiteral("download"), true);
    Session session(options, WorkMode::DownloadJournal);
    const QSqlDatabase db = session.db();
    DownloadOptions download;
    // This runs before the empty-register check, so a named scale on an empty register is reported
    // as a usage error.
    download.scales = chooseScales(options.scales, db);
    // With no scale answering, the earlier journal is left in place rather than replaced.
    download.keepJournalWhenNoneAnswers = true;
    if (ScalesRegister::count(db) == 0)
        throw CliError(ExitFailed, QStringLiteral("download: %1 (%2)").arg(kNoScalesText, session.folder()));
    if (download.scales->isEmpty())
        throw CliError(ExitFailed, QStringLiteral("download: %1 (%2; --scales all|CODE,... chooses them here)")
                                       .arg(kNoScalesTickedText, session.folder()));
    // Settings are applied only when the Session loaded them.
    if (appContext().settings)
        applyDownloadSettings(download, *appContext().settings);
    TerminalProgress progress(options.quiet);
    // The archive is opened before anything is downloaded, so an archive that cannot be opened
    // ends the run with the journal untouched.
    const std::unique_ptr<Archive::Append> archived = openArchiveForImport(options, session, progress);
    const DownloadOutcome outcome =
        DownloadAndImportJournals(db, session.folder(), period, progress, download, {}, archived.get());
    // The append is reported only when something was imported; a kept journal means nothing was
    // appended.
    if (!outcome.journalKept)
        noteAppend(options, QStringLiteral("download"), *archived);
    for (const QString &problem : outcome.problems)
        Out::error(QStringLiteral("download: ") + problem);

    QJsonArray scales;
    int failed = 0;
    for (const ScaleDownload &scale : outcome.scales) {
        // Each scale that did not answer counts toward exit code 1 and gets its own error line,
        // with "-" for an empty code.
        if (!scale.answered) {
            ++failed;
            Out::error(QStringLiteral("download: scale %1 (code %2) did not answer or failed; its journal is missing")
                           .arg(scale.connection, scale.scalesCode.isEmpty() ? QStringLiteral("-") : scale.scalesCode));
        }
        scales.append(QJsonObject{{QStringLiteral("id"), scale.id},
                                  {QStringLiteral("connection"), scale.connection},
                                  {QStringLiteral("code"), scale.scalesCode},
                                  {QStringLiteral("ok"), scale.answered}});
    }
    // Nothing came: the journal of the last download stays for the reports that may still be
    // made of it, and the job hears that nothing was done.
    if (outcome.journalKept)
        throw CliError(ExitFailed, QStringLiteral("download: no scale answered; nothing was imported and the "
                                                  "journal of %1 is kept as it was")
                                       .arg(session.folder()));
    const QString skipped = skippedFilesMessage(outcome.import);
    if (!skipped.isEmpty())
        Out::error(QStringLiteral("download: ") + skipped);
    if (options.json) {
        Out::line(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("stored"), outcome.import.stored},
                                                              {QStringLiteral("refused"), outcome.import.refused},
                                                              {QStringLiteral("scales"), scales},
                                                              {QStringLiteral("skippedFiles"),
                                                               QJsonArray::fromStringList(outcome.import.skippedFiles)}})
                                        .toJson(QJsonDocument::Compact)));
    } else {
        // Answered scales are the total minus the failed ones: with 5 scales and 2 failures this
        // reads "from 3 of 5".
        Out::summary(options, QStringLiteral("download: %1 registrations from %2 of %3 scales into %4")
                                  .arg(outcome.import.stored)
                                  .arg(scales.size() - failed)
                                  .arg(scales.size())
                                  .arg(session.folder()));
    }
    // Pages came, but not one registration could be read from them: nothing was downloaded.
    if (outcome.allPagesRefused()) {
        Out::error(QStringLiteral("download: no page the scales sent held a registration that could be read"));
        return ExitFailed;
    }
    // Any failed scale gives 1, even when the others were imported.
    return failed ? ExitSomeScalesFailed : ExitDone;
}

int runImport(const CliOptions &options)
{
    if (options.arguments.isEmpty())
        throw CliError(ExitUsage, QStringLiteral("import: name the journal files (see vesotrek-cli --help)"));
    QStringList jsonFiles, workbooks;
    for (const QString &file : options.arguments) {
        // The endings are compared case-sensitively on the name as given, so "a.JSON" is refused.
        const QFileInfo info(file);
        // The kinds by their endings, compared exactly, as the express page tells them apart.
        if (file.endsWith(QLatin1String(".json")))
            jsonFiles << info.absoluteFilePath();
        else if (file.endsWith(QLatin1String(".xlsx")) || file.endsWith(QLatin1String(".xls")))
            workbooks << info.absoluteFilePath();
        else
            throw CliError(ExitUsage,
                           QStringLiteral("import: %1: a journal file ends in .json, .xlsx or .xls").arg(file));
    }
    // A workbook import replaces the journal with that one workbook; it cannot be joined to others.
    if (!workbooks.isEmpty() && options.arguments.size() > 1)
        throw CliError(ExitUsage, QStringLiteral("import: a workbook journal is imported on its own"));
    // Every file is checked before the Session opens, so a missing file costs neither the lock nor
    // the journal.
    for (const QString &file : options.arguments) {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            throw CliError(ExitFailed, QStringLiteral("import: cannot read %1").arg(info.absoluteFilePath()));
    }
    Session session(options, WorkMode::MakeReport);
    TerminalProgress progress(options.quiet);
    const std::unique_ptr<Archive::Append> archived = openArchiveForImport(options, session, progress);
    qint64 stored = 0;
    if (!workbooks.isEmpty()) {
        const SpreadsheetImportResult imported =
            ImportJournalSpreadsheet(session.db(), workbooks.first(), progress, archived.get());
        // The progress line is cleared before any message is written to standard error.
        progress.hideProgressLater();
        // A nonzero code fails the run. Text with a zero code is printed only as a warning, and
        // the run goes on.
        if (imported.code != 0)
            throw CliError(ExitFailed,
                           QStringLiteral("import %1: %2: %3").arg(workbooks.first(), imported.caption, imported.text));
        if (!imported.text.isEmpty())
            Out::error(QStringLiteral("import %1: %2").arg(workbooks.first(), imported.text));
        stored = imported.stored;
    } else {
        const ImportResult imported = ImportJournalFiles(session.db(), jsonFiles, progress, archived.get());
        const QString skipped = skippedFilesMessage(imported);
        if (!skipped.isEmpty())
            Out::error(QStringLiteral("import: ") + skipped);
        stored = imported.stored;
        // The run fails only when every file was skipped: 3 given and 3 skipped fails, 3 given and
        // 1 skipped succeeds with a message.
        if (!imported.skippedFiles.isEmpty() && imported.skippedFiles.size() == jsonFiles.size())
            throw CliError(ExitFailed,
                           QStringLiteral("import: none of the files is a journal; the journal of %1 is kept as it was")
                               .arg(session.folder()));
    }
    noteAppend(options, QStringLiteral("import"), *archived);
    if (options.json)
        Out::line(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("stored"), stored}}).toJson(QJsonDocument::Compact)));
    else
        Out::summary(options,
                     QStringLiteral("import: %1 registrations in the journal of %2").arg(stored).arg(session.folder()));
    return ExitDone;
}

// Shared validation for report and export, chosen by options.command, so that both commands can
// check everything before taking the Session.
void checkReportArguments(const CliOptions &options)
{
    if (options.command == QLatin1String("export")) {
        // The arguments must be exactly the single word "journal".
        if (options.arguments != QStringList{QStringLiteral("journal")})
            throw CliError(ExitUsage, QStringLiteral("export: say journal (see vesotrek-cli --help)"));
        outputKind(QStringLiteral("export journal"), options.output);
        readPeriod(options, QStringLiteral("export journal"), false);
        return;
    }
    const QString what = options.arguments.value(0);
    if (options.arguments.size() != 1
        || (what != QLatin1String("operators") && what != QLatin1String("goods") && what != QLatin1String("express")))
        throw CliError(ExitUsage, QStringLiteral("report: say operators, goods or express (see vesotrek-cli --help)"));
    const QString command = QStringLiteral("report ") + what;
    const FileKind kind = outputKind(command, options.output);
    // The express report accepts neither a .json output nor --name.
    if (what == QLatin1String("express") && kind == FileKind::Json)
        throw CliError(ExitUsage,
                       QStringLiteral("report express: the express report is saved as a workbook (.xlsx) only"));
    if (what == QLatin1String("express") && !options.name.isEmpty())
        throw CliError(ExitUsage, QStringLiteral("report express: --name belongs to the operator and goods reports"));
    readPeriod(options, command, false);
}

int runReport(const CliOptions &options)
{
    // All checks are made here first. The outputKind and readPeriod calls that follow repeat
    // checks that have already passed, so they only produce the values.
    checkReportArguments(options);
    const QString what = options.arguments.value(0);
    const QString command = QStringLiteral("report ") + what;
    const FileKind kind = outputKind(command, options.output);
    const DownloadPeriod period = readPeriod(options, command, false);
    Session session(options, WorkMode::DownloadJournal);
    const QSqlDatabase db = session.db();
    requireJournal(command, session);
    TerminalProgress progress(options.quiet);

    if (what == QLatin1String("express")) {
        MakeExpressReport(db, progress);
        writeUserFile(command, options.output,
                      [&](const QString &path) { ExportExpressSpreadsheet(db, progress, path); });
        ExportAudit::recordReportExport(QStringLiteral("express"), QStringLiteral("xlsx"), options.output);
        return ExitDone;
    }
    // The selector's text: "<Все>" or a name of the journal's list, as the window offers them.
    const bool operators = what == QLatin1String("operators");
    // Without --name the report covers every choice.
    const QString subject = options.name.isEmpty() ? kAllChoice : options.name;
    const SummaryReport summary = operators ? SummaryReport::Operators : SummaryReport::Goods;
    // The name must be one of the journal's own choices for that report, compared exactly. This
    // needs the database, so it is checked after the Session opens.
    if (subject != kAllChoice && !SummaryReportChoices(db, summary).contains(subject))
        throw CliError(ExitUsage, QStringLiteral("%1: no %2 named \"%3\" in the journal of %4")
                                      .arg(command, operators ? QStringLiteral("operator") : QStringLiteral("goods"),
                                           subject, session.folder()));
    const ReportKind report = operators ? ReportKind::OperatorReport : ReportKind::GoodsReport;
    const QString title = ReportPeriodCaption(ReportKindCaption(report), period.startDate, period.startTime,
                                              period.endDate, period.endTime, false);
    // The report is built before the file is written. A throw from the writer removes the
    // temporary file and leaves any earlier file in place.
    MakeSummaryReport(db, summary, subject, progress);
    writeUserFile(command, options.output, [&](const QString &path) {
        SaveReportFile(db, report, kind == FileKind::Json ? SaveFormat::Json : SaveFormat::Spreadsheet, path, title,
                       subject, progress);
    });
    // Recorded only after writeUserFile returns, so a failed write leaves no export event.
    ExportAudit::recordReportExport(ExportAudit::reportName(report),
                                    kind == FileKind::Json ? QStringLiteral("json") : QStringLiteral("xlsx"),
                                    options.output);
    return ExitDone;
}

int runExport(const CliOptions &options)
{
    checkReportArguments(options);
    const QString command = QStringLiteral("export journal");
    const FileKind kind = outputKind(command, options.output);
    const DownloadPeriod period = readPeriod(options, command, false);
    Session session(options, WorkMode::DownloadJournal);
    const QSqlDatabase db = session.db();
    requireJournal(command, session);
    TerminalProgress progress(options.quiet);
    // Unlike the summary reports, the export's title is built with the final argument set to true.
    const QString title = ReportPeriodCaption(ReportKindCaption(ReportKind::Journal), period.startDate,
                                              period.startTime, period.endDate, period.endTime, true);
    writeUserFile(command, options.output, [&](const QString &path) {
        SaveReportFile(db, ReportKind::Journal, kind == FileKind::Json ? SaveFormat::Json : SaveFormat::Spreadsheet,
                       path, title, QString(), progress);
    });
    ExportAudit::recordReportExport(ExportAudit::reportName(ReportKind::Journal),
                                    kind == FileKind::Json ? QStringLiteral("json") : QStringLiteral("xlsx"),
                                    options.output);
    return ExitDone;
}
