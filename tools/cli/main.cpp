// vesotrek-cli: the jobs of the window that a shop runs unattended (nightly downloads and
// reports, the next shift's catalogue), over the same core, data folders and files.
#include "Cli.h"

#include "base/Error.h"
#include "base/Version.h"
#include "sheet/Spreadsheet.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// The help text, given to QCommandLineParser as the application description so that --help prints
// it above the option list. It is UTF-8 and is converted with fromUtf8.
const char *const kDescription = R"(Vesotrek from the command line: the window's jobs for cron and timers,
on the same data folders, scales register, catalogues and files.

Commands:
  scales list                    the register of the data folder
  scales add ADDRESS [--port PORT] [--name NAME]
                                 register a scale (checked as the scales page checks it,
                                 then probed)
  scales remove ID|ADDRESS[:PORT]...
                                 delete rows of the register
  scales tick|untick upload|download ID|ADDRESS[:PORT]...|all
                                 the tick boxes of the scales page (upload) and of the
                                 reports page (download)
  scales probe                   ask every registered scale whether it answers
  download --from "yyyy-mm-dd hh:mm:ss" --to "yyyy-mm-dd hh:mm:ss" [--scales all|CODE,...]
                                 download the journals of the scales ticked for download
                                 (or of all, or of those codes or addresses) and import them
  import FILE...                 load journal files (JSON, several at once) or one workbook
                                 (.xlsx, .xls) into the journal
  report operators|goods|express [--name NAME] --output FILE.xlsx|FILE.json
                                 build a report of the journal and save it (the express
                                 report as a workbook only); --name: one operator or goods
  export journal --output FILE.xlsx|FILE.json
                                 save the journal
  upload goods|tasks|operators   send the catalogue to the scales ticked for upload
  status                         ask every registered scale for its status once
  audit verify [--checkpoint FILE]...
                                 check the workstation's audit trail: the hash chain, every
                                 checkpoint's signature (those kept and the files given);
                                 exit 1 naming the first event that does not match
  audit scale ADDRESS|CODE [--at "yyyy-mm-dd hh:mm:ss"]
                                 what was sent last to the scale before that time (default
                                 now): the upload and the catalogue rows as sent
  audit checkpoint               sign the trail's head now and write the checkpoint file

Every command that changes something records it in the audit trail; --reason TEXT adds the
user's reason to what the run records.
  archive status                 what the workstation's archive holds, where, for how long
  archive report operators|goods|express [--name NAME] --output FILE.xlsx|FILE.json
  archive export journal --output FILE.xlsx|FILE.json
                                 the reports and the journal of the archived rows
  archive stats [--by goods|scale|hour|shift|day] [--failed-first] [--output FILE.xlsx]
                                 the statistics (a table, JSON lines, or a workbook); by
                                 hour, shift or day: batches, with the law's verdict each
  archive gaps                   missing running numbers per scale (exit 1 when any)
  archive conflicts              rows that came again with other values than archived
  archive retention [MONTHS]     how many months rows are kept (default 24, at least 12)
  archive purge                  remove what is older than the retention setting
  The archive commands take --from and --to (default: the whole archive) and --scales
  CODE,... and --goods CODE,... to choose rows.

Reports and exports take --from and --to too, for the period named in their titles and
workbooks (default: today 00:00:00 to tomorrow 00:00:00, as the window proposes).

Work modes and data folders (--mode N, default the command's own):
  scales 1, download/report/export 2, import 3, upload goods 1, tasks 4, operators 6,
  status 5. A run takes the same lock as the window of that mode: while the window (or
  another run) works in the data folder, the command is refused with exit code 3.

Exit codes:
  0  done
  1  done, but some scales did not answer or failed (named on standard error);
     archive gaps: gaps were found
  2  usage: unknown command or option, a missing or malformed value
  3  locked: the window or another run uses the data folder
  4  failed: nothing or not all was done (the reason on standard error))";

// "report goods", "status": the command as typed, to name what failed.
QString commandText(const QStringList &positional)
{
    return positional.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char *argv[])
{
    // The QCoreApplication must exist before QCoreApplication::arguments() is read below and
    // before any event loop that a command starts.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Lintor"));
    QCoreApplication::setApplicationName(QStringLiteral("vesotrek-cli"));
    // The version text is set on the application and is also what --version prints.
    QCoreApplication::setApplicationVersion(GetVersionText());

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    // With ParseAsLongOptions, a single-dash word such as -mode is read as --mode rather than as a
    // cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // help and version are ordinary options, so parse() only records them and the checks below
    // decide what to print.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Work mode 0-6: whose data folder and lock."),
                                  QStringLiteral("N"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Work in this data folder instead."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Machine-readable output (JSON lines)."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Only errors on standard error."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Start of the period."),
                                  QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("End of the period."),
                                QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    // This --scales option shares its word with the scales command, but the scales command does
    // not accept it: the uses table below gives it only to download and archive.
    const QCommandLineOption scales(QStringLiteral("scales"), QStringLiteral("download: all, or codes or addresses."),
                                    QStringLiteral("all|CODE,..."));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("report: the operator or goods; scales add: the scale's name."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("report, export: the file to save."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("scales add: the port (default 5001)."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption reason(QStringLiteral("reason"),
                                    QStringLiteral("Why: kept with every event this run records in the audit trail."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption at(QStringLiteral("at"), QStringLiteral("audit scale: the moment asked about."),
                                QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    const QCommandLineOption checkpoint(QStringLiteral("checkpoint"),
                                        QStringLiteral("audit verify: a checkpoint file to check too (repeatable)."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption goods(QStringLiteral("goods"), QStringLiteral("archive: goods codes."),
                                   QStringLiteral("CODE,..."));
    const QCommandLineOption by(QStringLiteral("by"), QStringLiteral("archive stats: goods, scale, hour, shift or day."),
                                QStringLiteral("GROUPING"));
    const QCommandLineOption failedFirst(QStringLiteral("failed-first"),
                                         QStringLiteral("archive stats: the batches that fail the law's rules first."));
    // Only the options added here are known to the parser; anything else on the command line makes
    // parse() fail.
    for (const QCommandLineOption &option : {help, version, mode, dataDir, json, quiet, from, to, scales, name, output,
                                             port, reason, at, checkpoint, goods, by, failedFirst})
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (see Commands)."),
                                 QStringLiteral("command [arguments]"));

    // With parse(), an unknown option or a missing value becomes a usage exit carrying the
    // parser's own message, and nothing is printed or ended inside Qt.
    if (!parser.parse(QCoreApplication::arguments())) {
        Out::error(parser.errorText() + QStringLiteral(" (see vesotrek-cli --help)"));
        return ExitUsage;
    }
    // help is checked before version, and both are answered before a command is required.
    if (parser.isSet(help)) {
        const QByteArray text = parser.helpText().toUtf8();
        // The help text goes straight to standard output as UTF-8 bytes.
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return ExitDone;
    }
    if (parser.isSet(version)) {
        Out::line(QStringLiteral("vesotrek-cli ") + GetVersionText());
        return ExitDone;
    }

    CliOptions options;
    // The first positional word is the command and the rest are its arguments: "scales tick upload
    // 3" gives the command "scales" and the arguments tick, upload and 3.
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        // Options alone, such as just --json, are a usage error.
        Out::error(QStringLiteral("no command given (see vesotrek-cli --help)"));
        return ExitUsage;
    }
    options.command = positional.first();
    options.arguments = positional.mid(1);
    // Without --mode, options.mode is left as it was initialised. With it, only whole numbers from
    // 0 to 6 pass, so "7" or "two" is a usage error.
    if (parser.isSet(mode)) {
        bool ok = false;
        const int n = parser.value(mode).toInt(&ok);
        if (!ok || n < 0 || n > 6) {
            Out::error(QStringLiteral("--mode: \"%1\" is not a work mode 0-6").arg(parser.value(mode)));
            return ExitUsage;
        }
        options.mode = n;
    }
    // Every value is copied whether or not the option was set. value() gives an empty string for
    // an option that was not given, and values() keeps every repeat of --checkpoint.
    options.dataDir = parser.value(dataDir);
    options.json = parser.isSet(json);
    options.quiet = parser.isSet(quiet);
    options.from = parser.value(from);
    options.to = parser.value(to);
    options.scales = parser.value(scales);
    options.name = parser.value(name);
    options.output = parser.value(output);
    options.port = parser.value(port);
    options.reason = parser.value(reason);
    options.at = parser.value(at);
    options.checkpointFiles = parser.values(checkpoint);
    options.goods = parser.value(goods);
    options.by = parser.value(by);
    options.failedFirst = parser.isSet(failedFirst);

    // An option that the command does not read is a mistake the user should hear about.
    struct Use {
        const char *command;
        QList<const QCommandLineOption *> options;
    };
    // Each entry lists the options its command reads. The check below compares only the
    // command-specific options, so --json, --quiet, --mode, --data-dir and --reason are accepted
    // with every command.
    const QList<Use> uses{{"scales", {&name, &port}},
                          {"download", {&from, &to, &scales}},
                          {"import", {}},
                          {"report", {&from, &to, &name, &output}},
                          {"export", {&from, &to, &output}},
                          {"upload", {}},
                          {"status", {}},
                          {"audit", {&at, &checkpoint}},
                          {"archive", {&from, &to, &scales, &name, &output, &goods, &by, &failedFirst}}};
    int (*run)(const CliOptions &) = nullptr;
    const QList<QPair<const char *, int (*)(const CliOptions &)>>
        commands{{"scales", runScales}, {"download", runDownload}, {"import", runImport},
                 {"report", runReport}, {"export", runExport},     {"upload", runUpload},
                 {"status", runStatus}, {"audit", runAudit},       {"archive", runArchive}};
    // The loop does not stop at a match; the names are distinct, so at most one entry fits.
    for (const auto &command : commands)
        if (options.command == QLatin1String(command.first))
            run = command.second;
    // An unknown command is reported before any option check, so "statsu --from x" names the
    // command, not the option.
    if (!run) {
        Out::error(QStringLiteral("unknown command \"%1\" (see vesotrek-cli --help)").arg(options.command));
        return ExitUsage;
    }
    // Only the entry for the given command is checked, and the first set option it does not list
    // ends the run. For example, "status --from X" is refused because status lists no options.
    for (const Use &use : uses) {
        if (options.command != QLatin1String(use.command))
            continue;
        for (const QCommandLineOption *option :
             {&from, &to, &scales, &name, &output, &port, &at, &checkpoint, &goods, &by, &failedFirst})
            if (parser.isSet(*option) && !use.options.contains(option)) {
                Out::error(QStringLiteral("%1: the option --%2 does not apply here (see vesotrek-cli --help)")
                               .arg(options.command, option->names().constLast()));
                return ExitUsage;
            }
    }

    // Errors that escape a command become exit codes here. A CliError carries its own message and
    // code; every other handled type is prefixed with the command as typed and ends as ExitFailed.
    try {
        return run(options);
    } catch (const CliError &error) {
        Out::error(error.message());
        return error.code();
    } catch (const SpreadsheetError &error) {
        Out::error(QStringLiteral("%1: %2: %3").arg(commandText(positional), error.caption(), error.text()));
        return ExitFailed;
    } catch (const VesotrekError &error) {
        Out::error(QStringLiteral("%1: %2").arg(commandText(positional), error.text()));
        return ExitFailed;
    } catch (const std::exception &error) {
        Out::error(QStringLiteral("%1: %2").arg(commandText(positional), QString::fromLocal8Bit(error.what())));
        return ExitFailed;
    }
}
