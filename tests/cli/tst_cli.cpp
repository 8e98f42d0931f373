// vesotrek-cli run as a process, against simulated scales on loopback, compared with what the
// window's core functions give on the same data.
#include "SimScale.h"
#include "TestSupport.h"

#include "base/DataFolder.h"
#include "base/InstanceLock.h"
#include "db/Database.h"
#include "journal/JournalDownload.h"
#include "journal/JournalImport.h"
#include "journal/ReportCaption.h"
#include "journal/Reports.h"
#include "output/JsonExport.h"
#include "output/ReportSpreadsheets.h"
#include "output/SaveReport.h"
#include "sheet/SheetReader.h"
#include "scales/Upload.h"
#include "scales/UploadHttp.h"
#include "base/Log.h"
#include "base/UserFormat.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Outcome of one run of the tool. cli() leaves code at -1 when the process did not start, timed
// out or crashed, so no real exit code (0 to 4) can be mistaken for one of those cases.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The period every download and archive command here is given. It matches the DownloadPeriod built
// for the reference in initTestCase (1 March 00:00 to 31 March 00:00), so the tool and the core
// function cover the same span of the simulated journal.
const QString kFrom = QStringLiteral("2024-03-01 00:00:00");
const QString kTo = QStringLiteral("2024-03-31 00:00:00");

// Every row of a table in id order, every column as text, joined with '|'.
QStringList tableRows(const QSqlDatabase &db, const QString &table)
{
    // Passes straight through to tableRowTexts with no column argument, so every column is
    // included.
    return tableRowTexts(db, table);
}

// Reads a whole file for byte comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing file yields a marker text with its path instead of empty bytes. A missing file
    // therefore never equals an empty one, and a failed comparison names the path.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

// The cells of a workbook row by row, without the line stamped with the moment it was made.
QStringList workbookRows(const QString &path)
{
    // The loops cover the full used range, so empty cells still appear as empty fields between
    // separators. Two sheets whose cells differ only in position therefore do not compare equal.
    const SheetData sheet = SheetReader::readUsedRange(path);
    QStringList rows;
    for (int r = 0; r < sheet.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < sheet.columnCount(); ++c)
            cells << sheet.text(r, c);
        const QString row = cells.join(QLatin1Char('|'));
        // A row holding the creation stamp is dropped, so two workbooks made seconds apart still
        // compare equal. Every other row is kept in order.
        if (!row.contains(QStringLiteral("Дата формирования")))
            rows << row;
    }
    return rows;
}

} // namespace

// Tests share state that initTestCase builds once: the answering and silent scales, the tool's
// mode 2 register, its download result and the reference database. QtTest runs the private slots
// in declaration order, and later slots rely on earlier ones. For example, auditTrailOfTheRuns
// verifies the trail of the runs before it, and exitCodes expects the 700-row journal the first
// download left.
class tst_cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void helpWithoutDisplay();
    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void downloadGivesTheCoreRows();
    void savedJsonIsTheWindowsBytes_data();
    void savedJsonIsTheWindowsBytes();
    void savedWorkbookHasTheWindowsContent();
    void importLoadsJournalFiles();
    void downloadOfNoJournalFails();
    void importReadsWorkbooksWithinBounds_data();
    void importReadsWorkbooksWithinBounds();
    void uploadSendsWhatTheWindowSends();
    void statusOfOneCycle();
    void refusedWhileTheWindowHoldsTheLock();
    void refusedWhileAnotherRunHoldsTheLock();
    void auditTrailOfTheRuns();
    void archiveKeepsEveryDownloadOnce();
    void outputFollowsTheWindowsFormat_data();
    void outputFollowsTheWindowsFormat();
    void exitCodes_data();
    void exitCodes();

private:
    // Runs the tool once with environment() and collects its exit code and both output streams;
    // the default timeout is two minutes.
    Run cli(const QStringList &args, int timeoutMs = 120000) const;
    QProcessEnvironment environment() const;
    // The work mode 2 data folder under the test root. The download in initTestCase, given no
    // --mode, fills this folder, and downloadGivesTheCoreRows and exitCodes read its Vesotrek.db.
    QString cliFolder() const { return m_appData->dataFolder(2); }

    // Temporary root handed to every run as LocalAppData, so the tool never touches the real
    // user's folders.
    std::unique_ptr<TempAppData> m_appData;
    // Empty except while archiveKeepsEveryDownloadOnce runs, whose scope guard clears it again.
    QString m_otherRoot; // a shop of its own for one test
    // The answering scale: a journal of 700 registrations and scale code 12, started once for all
    // tests.
    std::unique_ptr<SimScale> m_sim;
    // An address the tests treat as the silent scale; every command that reaches it is expected to
    // report it as not answering.
    QString m_silent;
    // Holds the main connection opened in initTestCase; the tests below use that connection as the
    // window's database.
    QTemporaryDir m_reference; // the window's functions run here on the same scales
    // Shared output folder for several tests, so each test writes under a name of its own.
    QTemporaryDir m_out;
    // Result of the download run made in initTestCase. downloadGivesTheCoreRows checks it, so a
    // failed download shows up there and not as a setup failure.
    Run m_download;
};

// Copies the whole environment of this process and overrides only LocalAppData.
QProcessEnvironment tst_cli::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // m_otherRoot wins while it is set, which moves every cli() call of that test into a shop of
    // its own.
    env.insert(QStringLiteral("LocalAppData"), m_otherRoot.isEmpty() ? m_appData->root() : m_otherRoot);
    return env;
}

// Starts the tool, waits, then reads both streams at once. QProcess buffers all output until then,
// so a command's entire output is held in memory.
Run tst_cli::cli(const QStringList &args, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VESOTREK_CLI_PATH), args);
    Run run;
    // A binary that is missing or a run that outlasts the timeout is killed and waited for, so no
    // stray process survives the test. The returned error names the command line, and the code
    // stays -1, which fails any check on the exit code.
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish: ") + args.join(QLatin1Char(' '));
        return run;
    }
    // A crash reports -1 instead of whatever exit code QProcess keeps from an abnormal exit.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One shop for the whole run: a scale with a journal of 700 and a silent one, registered through
// the tool in work mode 2 and downloaded by it; the same two scales downloaded by the core
// function into a reference folder.
void tst_cli::initTestCase()
{
    // The tool follows the format the window kept; before any window has started it writes the
    // program's own (Russian) one, which the reference made here follows too.
    setUserFormat(UserFormat::russian());
    // Creates the temporary root used by every cli() call of the whole run.
    m_appData = std::make_unique<TempAppData>();
    // The simulator is started with a 700-registration journal and scale code 12, which the
    // register check and the status check expect later.
    m_sim = std::make_unique<SimScale>(QStringList{QStringLiteral("--journal"), QStringLiteral("700"),
                                                   QStringLiteral("--code"), QStringLiteral("12")});
    // Every later step needs this scale listening; without it the reference download below would
    // store nothing.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    // No simulator is started on this address.
    m_silent = SimScale::unusedAddress();

    // Registers the answering scale in the work mode 2 register; it must succeed with exit 0.
    Run add = cli({QStringLiteral("scales"), QStringLiteral("add"), m_sim->address(), QStringLiteral("--mode"),
                   QStringLiteral("2")});
    QVERIFY2(add.code == 0, qPrintable(add.err));
    // The silent scale is added on port 5001 with a name.
    add =
        cli({QStringLiteral("scales"), QStringLiteral("add"), m_silent, QStringLiteral("--port"), QStringLiteral("5001"),
             QStringLiteral("--mode"), QStringLiteral("2"), QStringLiteral("--name"), QStringLiteral("тихие")});
    // The add answers 1 because the scale does not answer, yet the row is kept. The download below
    // still counts it as the second of two scales, and the register check finds it offline.
    QCOMPARE(add.code, 1);
    // Downloads March from every registered scale; this run is judged later, not here.
    m_download = cli({QStringLiteral("download"), QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo,
                      QStringLiteral("--scales"), QStringLiteral("all")});

    // Trailing slash because file names such as "Vesotrek.db" are appended directly to folder
    // paths throughout.
    const QString folder = m_reference.path() + QLatin1Char('/');
    // The reference gets a fresh database that is then opened as the main connection;
    // cleanupTestCase closes it.
    Db::CreateDatabase(folder);
    QSqlDatabase db = Db::openMainConnection(folder);
    // Both connections are written into the reference register: the answering one as host:port
    // from the simulator, the silent one with port 5001.
    for (const QString &connection : QStringList{m_sim->connection(), m_silent + QStringLiteral(":5001")}) {
        QSqlQuery q(db);
        // The scale code is given only to the answering scale and left empty for the silent one,
        // matching the register outcome expected after the tool's download.
        q.prepare(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, scalesCode) VALUES (0, 1, ?, ?)"));
        q.addBindValue(connection);
        q.addBindValue(connection == m_sim->connection() ? QStringLiteral("12") : QString());
        QVERIFY(q.exec());
    }
    SilentProgress progress;
    // Same span as kFrom and kTo, written as dates and times for the core function.
    const DownloadPeriod period{QDate(2024, 3, 1), QTime(0, 0), QDate(2024, 3, 31), QTime(0, 0)};
    // The core download must store all 700 registrations from the answering scale; the silent one
    // contributes none. A smaller count would make every later comparison meaningless.
    QCOMPARE(DownloadAndImportJournals(db, folder, period, progress).import.stored, 700);
}

void tst_cli::cleanupTestCase()
{
    // Closes the main connection opened in initTestCase, after every test has used it.
    Db::closeMainConnection();
}

// Cron and timers run with no display: help, version and a command need none.
void tst_cli::helpWithoutDisplay()
{
    // Starts from the usual environment and removes every variable a display platform could be
    // picked from.
    QProcessEnvironment env = environment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    // Three runs: help, version, and one real command that reads the mode 2 register.
    for (const QStringList &args :
         {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("--version")},
          QStringList{QStringLiteral("scales"), QStringLiteral("list"), QStringLiteral("--mode"), QStringLiteral("2")}}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VESOTREK_CLI_PATH), args);
        // Sixty seconds; a tool that hung waiting for a display fails here instead of blocking the
        // run.
        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(args.join(' ') + ": " + QString::fromUtf8(process.readAllStandardError())));
        // Help must mention each command, each global option and each exit code line. A needle
        // missing from the text fails with the needle as the message.
        if (args.first() == QLatin1String("--help")) {
            for (const char *needle :
                 {"scales list", "download --from", "import FILE", "report operators|goods|express", "export journal",
                  "upload goods|tasks|operators", "status", "--mode", "--data-dir", "--json", "--quiet",
                  "Exit codes:", "0  done", "1  done, but some scales", "2  usage", "3  locked", "4  failed"})
                QVERIFY2(out.contains(QLatin1String(needle)), needle);
        } else if (args.first() == QLatin1String("--version")) {
            // Version output starts with the program name and major version 1.
            QVERIFY2(out.startsWith(QStringLiteral("vesotrek-cli 1.")), qPrintable(out));
        } else {
            // The listing shows the scale registered in initTestCase, proving the command really
            // read the register without a display.
            QVERIFY(out.contains(m_sim->connection()));
        }
    }
}

void tst_cli::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Converts the expected message from UTF-8, because several expected messages are in Russian.
    const auto row = [](const char *name, QStringList args, const char *message) {
        QTest::newRow(name) << args << QString::fromUtf8(message);
    };
    row("no command", {}, "no command");
    row("unknown command", {"frobnicate"}, "unknown command \"frobnicate\"");
    // Only the option's name is checked, not the full wording around it.
    row("unknown option", {"status", "--colour"}, "colour");
    // Work modes above the valid range are rejected as usage errors and echoed with the bad value.
    row("mode out of range", {"status", "--mode", "7"}, "--mode: \"7\"");
    // Options are checked per command: --from exists for download but not for scales list.
    row("option of another command", {"scales", "list", "--from", "2024-03-01 00:00:00"}, "--from does not apply");
    row("download without --to", {"download", "--from", "2024-03-01 00:00:00"}, "give both --from and --to");
    // Month 13 makes the text fail date parsing even though its shape is right.
    row("download, bad date", {"download", "--from", "2024-13-01 00:00:00", "--to", "2024-03-02 00:00:00"},
        "--from \"2024-13-01 00:00:00\" is not a date");
    row("download, period backwards", {"download", "--from", "2024-03-02 00:00:00", "--to", "2024-03-01 00:00:00"},
        "ends before it starts");
    row("report of nothing", {"report", "sales", "--output", "x.json"}, "operators, goods or express");
    row("report without output", {"report", "goods"}, "--output");
    row("report, other file kind", {"report", "goods", "--output", "x.csv"}, "must end in .xlsx or .json");
    // The express report exists only as a workbook, so a .json output is a usage error and not an
    // unknown kind.
    row("express as JSON", {"report", "express", "--output", "x.json"}, "workbook (.xlsx) only");
    row("import, other file kind", {"import", "journal.txt"}, "ends in .json, .xlsx or .xls");
    // A workbook must be imported alone; mixing it with a JSON file is refused before anything is
    // read.
    row("workbook with others", {"import", "a.xlsx", "b.json"}, "on its own");
    // A --data-dir that does not exist is refused, not created.
    row("missing data folder", {"status", "--data-dir", "/nonexistent/vesotrek"}, "no such folder");
    row("upload of nothing", {"upload", "prices"}, "goods, tasks or operators");
    row("scales add, no address", {"scales", "add"}, "give one address");
    // scales add validates port and address with messages in the program's own language, so the
    // expected texts here are Russian.
    row("scales add, port not a number", {"scales", "add", "127.0.0.9", "--port", "abc"}, "Порт: параметр задан неверно");
    // 70000 passes as a number but exceeds the port ceiling of 65535.
    row("scales add, port too large", {"scales", "add", "127.0.0.9", "--port", "70000"}, "не должно превышать 65535");
    row("scales add, bad address", {"scales", "add", "127.0.0.999"}, "IP-адрес: параметр задан неверно");
    row("scales remove nothing", {"scales", "remove"}, "name the rows");
    row("scales tick nothing", {"scales", "tick", "upload"}, "say upload or download");
    row("archive, bad grouping", {"archive", "stats", "--by", "week"}, "--by week");
    row("archive, months not a number", {"archive", "retention", "abc"}, "\"abc\" is not a number of months");
    // A date without a time part is refused: the tool wants "yyyy-MM-dd HH:mm:ss", as kFrom has
    // it.
    row("archive, bad date", {"archive", "gaps", "--from", "2024-03-01", "--to", "2024-03-02 00:00:00"}, "is not a date");
    row("archive report of nothing", {"archive", "report", "sales", "--output", "x.json"}, "operators, goods or express");
    row("archive export, other file kind", {"archive", "export", "journal", "--output", "x.csv"},
        "must end in .xlsx or .json");
}

// A wrong call says what is wrong in one line, exits 2 and leaves the data folders alone.
void tst_cli::usageErrorsTouchNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // A fresh empty root per row, so anything the failing run creates shows up in the final
    // listing.
    TempAppData empty;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("LocalAppData"), empty.root());
    QProcess process;
    process.setProcessEnvironment(env);
    // Working directory is the same empty root, so a relative output such as x.json would also
    // land where the listing sees it.
    process.setWorkingDirectory(empty.root());
    process.start(QStringLiteral(VESOTREK_CLI_PATH), args);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Exit code 2 marks a usage error.
    QCOMPARE(process.exitCode(), 2);
    // Exactly one line, starting with the program prefix.
    QVERIFY2(err.startsWith(QStringLiteral("vesotrek-cli: ")) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    // Usage errors print nothing on standard output.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    // The root must still be empty: no data folder, database, settings or output file was made.
    QCOMPARE(QDir(empty.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// One scale answers, one is silent: exit 1, the silent one named, and the journal, its lists and
// the register's outcome exactly as the window's download function leaves them.
void tst_cli::downloadGivesTheCoreRows()
{
    // Exit 1 means the run finished but at least one scale failed; here that is the silent scale.
    QVERIFY2(m_download.code == 1, qPrintable(m_download.err));
    // The error names the silent scale as host:5001 and never the answering one.
    QVERIFY2(m_download.err.contains(m_silent + QStringLiteral(":5001")) && !m_download.err.contains(m_sim->connection()),
             qPrintable(m_download.err));
    // The summary is a result (standard output); standard error holds only the trouble.
    QVERIFY2(m_download.out.startsWith(QStringLiteral("download: 700 registrations from 1 of 2 scales")),
             qPrintable(m_download.out));
    // One line of error: one failing scale, one line.
    QCOMPARE(m_download.err.count(QLatin1Char('\n')), 1);

    // The reference database filled by the core function in initTestCase.
    const QSqlDatabase reference = Db::mainConnection();
    // A named connection keeps the main connection untouched. The guard clears the handle before
    // removeDatabase, because Qt keeps a connection registered while a QSqlDatabase copy of it is
    // still alive.
    QSqlDatabase tool = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tool"));
    const auto close = qScopeGuard([&] {
        tool = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tool"));
    });
    tool.setDatabaseName(cliFolder() + QStringLiteral("Vesotrek.db"));
    QVERIFY(tool.open());
    // Journal, goods list and operator list are compared row by row. The non-empty check keeps two
    // equally empty tables from passing.
    for (const char *table : {"reportTable", "regsPackTable", "regsOperatorTable"}) {
        const QStringList rows = tableRows(tool, QLatin1String(table));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows, tableRows(reference, QLatin1String(table)));
    }
    // The register's outcome: connection, online state, download status and the code the scale
    // reported.
    QSqlQuery q(QStringLiteral("SELECT connection, isOnline, regsStatus, scalesCode FROM scales ORDER BY id"), tool);
    QStringList outcome;
    while (q.next())
        outcome << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                       .join('|');
    // The answering scale ends online with status OK and code 12; the silent one ends offline with
    // an error and no code.
    QCOMPARE(outcome, (QStringList{m_sim->connection() + QStringLiteral("|В сети|OK|12"),
                                   m_silent + QStringLiteral(":5001|Не в сети|Ошибка|")}));
    // Both runs keep the same number of saved journal files in their folders.
    QCOMPARE(journalFilesOf(cliFolder()).size(), journalFilesOf(m_reference.path() + QLatin1Char('/')).size());
}

void tst_cli::savedJsonIsTheWindowsBytes_data()
{
    QTest::addColumn<QStringList>("args");
    // The report kind is stored as an int and cast back to ReportKind in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    // An empty name means all subjects; the test maps it to "<Все>", as the window's choice of
    // everything is spelled.
    QTest::newRow("operators, all") << QStringList{"report", "operators"} << int(ReportKind::OperatorReport) << QString();
    QTest::newRow("operators, one") << QStringList{"report", "operators", "--name", "Оператор 2"}
                                    << int(ReportKind::OperatorReport) << QStringLiteral("Оператор 2");
    QTest::newRow("goods, all") << QStringList{"report", "goods"} << int(ReportKind::GoodsReport) << QString();
    QTest::newRow("goods, one") << QStringList{"report", "goods", "--name", "Товар 101"} << int(ReportKind::GoodsReport)
                                << QStringLiteral("Товар 101");
    QTest::newRow("journal") << QStringList{"export", "journal"} << int(ReportKind::Journal) << QString();
}

// What the tool saves as JSON is byte for byte what the window's report and export functions save.
void tst_cli::savedJsonIsTheWindowsBytes()
{
    QFETCH(QStringList, args);
    QFETCH(int, kind);
    QFETCH(QString, name);
    // One file per data row, named after the tag with spaces turned into underscores, so the rows
    // do not overwrite each other's output.
    const QString path = m_out.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".json");
    // A file of that name is replaced whole.
    QFile old(path);
    // Fills the target with 1 MiB of 'x' first. The byte comparison below passes only if all of
    // that is gone, not merely overwritten at the start.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1 << 20, 'x'));
    old.close();
    const Run run = cli(args + QStringList{QStringLiteral("--output"), path});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // A successful save prints nothing at all, on either stream.
    QVERIFY2(run.err.isEmpty() && run.out.isEmpty(), qPrintable(run.err + run.out));

    // The same report is built on the window's database and exported by the window's functions.
    // expected.json is overwritten on each row.
    const QSqlDatabase db = Db::mainConnection();
    SilentProgress progress;
    const QString subject = name.isEmpty() ? QStringLiteral("<Все>") : name;
    const QString expected = m_out.filePath(QStringLiteral("expected.json"));
    // Operator and goods reports are first made into their tables and then exported; the journal
    // export needs no making step.
    switch (ReportKind(kind)) {
    case ReportKind::OperatorReport:
        MakeOperatorReport(db, subject, progress);
        ExportOperatorReportJson(db, expected, progress);
        break;
    case ReportKind::GoodsReport:
        MakeGoodsReport(db, subject, progress);
        ExportGoodsReportJson(db, expected, progress);
        break;
    case ReportKind::Journal:
        ExportJournalJson(db, expected, progress);
        break;
    }
    const QByteArray bytes = fileBytes(path);
    // Guards against two equally short or failed outputs comparing equal; a real report is well
    // over 100 bytes.
    QVERIFY(bytes.size() > 100);
    QCOMPARE(bytes, fileBytes(expected));
    // Nothing is left beside it.
    QCOMPARE(QDir(m_out.path()).entryList({QStringLiteral(".*part")}, QDir::Files | QDir::Hidden), QStringList());
}

// Workbooks hold the same cells as the window's, titled with the period given.
void tst_cli::savedWorkbookHasTheWindowsContent()
{
    const QString path = m_out.filePath(QStringLiteral("goods.xlsx"));
    // The goods workbook is asked for with the same period as the download, which ends up in its
    // title.
    const Run run = cli({QStringLiteral("report"), QStringLiteral("goods"), QStringLiteral("--from"), kFrom,
                         QStringLiteral("--to"), kTo, QStringLiteral("--output"), path});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QSqlDatabase db = Db::mainConnection();
    SilentProgress progress;
    // Makes the goods report for all goods on the reference database.
    MakeGoodsReport(db, QStringLiteral("<Все>"), progress);
    const QString expected = m_out.filePath(QStringLiteral("expected.xlsx"));
    // Builds the title the window would give this period; it must appear among the tool's cells.
    const QString title = ReportPeriodCaption(QStringLiteral("Отчет по товарам"), QDate(2024, 3, 1), QTime(0, 0),
                                              QDate(2024, 3, 31), QTime(0, 0), false);
    ExportGoodsReportSpreadsheet(db, expected, title, QStringLiteral("<Все>"), progress);
    // Cells are compared row by row with the stamp line removed, since the two files are made at
    // different moments.
    const QStringList rows = workbookRows(path);
    QVERIFY(rows.join('\n').contains(title));
    QCOMPARE(rows, workbookRows(expected));
}

// JSON journal files become one journal, as the express page loads one; a report follows on it.
void tst_cli::importLoadsJournalFiles()
{
    const QString fixture = fixturePath(QStringLiteral("journal/four_registrations.json"));
    // The same file is given twice. Both copies are loaded: 4 registrations each, so 2 × 4 = 8
    // stored, reported as compact JSON on standard output.
    Run run = cli({QStringLiteral("import"), fixture, fixture, QStringLiteral("--json")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out.trimmed(), QStringLiteral("{\"stored\":8}"));
    const QString path = m_out.filePath(QStringLiteral("express.xlsx"));
    // The import with no --mode lands in the work mode 3 folder, which is why the express report
    // asks for --mode 3.
    run = cli({QStringLiteral("report"), QStringLiteral("express"), QStringLiteral("--mode"), QStringLiteral("3"),
               QStringLiteral("--output"), path});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // A name from the fixture's registrations must appear in the workbook, showing the report read
    // the imported journal.
    QVERIFY(workbookRows(path).join('\n').contains(QStringLiteral("Иванов")));

    // A file that is not a journal leaves an empty journal and says so.
    const QString broken = m_out.filePath(QStringLiteral("broken.json"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Truncated JSON: an array opened and never closed.
    file.write("{\"reportTable\": [");
    file.close();
    run = cli({QStringLiteral("import"), broken});
    // Exit 4 marks a failure; the error names the file it could not read.
    QCOMPARE(run.code, 4);
    QVERIFY2(run.err.contains(QStringLiteral("broken.json")), qPrintable(run.err));
}

// A scale whose pages are JSON but no journal at all: the run saved pages and got nothing from
// them, which is a failure (4), not "0 registrations" and success.
void tst_cli::downloadOfNoJournalFails()
{
    // The simulator option makes the journal page answer without a registration; 10 is the journal
    // size otherwise served.
    SimScale sim({QStringLiteral("--journal"), QStringLiteral("10"), QStringLiteral("--oversize-for"),
                  QStringLiteral("get_reportTable=2000")});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    Run run = cli({QStringLiteral("scales"), QStringLiteral("add"), sim.address(), QStringLiteral("--mode"),
                   QStringLiteral("0")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = cli({QStringLiteral("download"), QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo,
               QStringLiteral("--scales"), QStringLiteral("all"), QStringLiteral("--mode"), QStringLiteral("0")});
    QCOMPARE(run.code, 4);
    // The error states that the run got no registration from the pages.
    QVERIFY2(run.err.contains(QStringLiteral("held a registration")), qPrintable(run.err));
}

// Workbooks as the tool meets them: an .xls read through the helper, found beside the tool in
// the build tree as it is once installed; a sheet declaring the whole sheet with two cells; a
// comment bomb. Each ends within a few seconds of processor time and a bounded address space.
void tst_cli::importReadsWorkbooksWithinBounds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The .xls holds 11 registrations; the import must store all of them and exit 0.
    QTest::newRow(".xls") << QStringLiteral("journal_valid.xls") << 0 << QStringLiteral("{\"stored\":11}");
    // The dimension case must end in exit 4 with the journal format message.
    QTest::newRow("wide dimension") << QStringLiteral("wide_dimension.xlsx") << 4
                                    << QStringLiteral("Неверный формат файла журнала взвешиваний");
    // The comment bomb must be refused with exit 4 because of its unpacked size, before anything
    // is unpacked.
    QTest::newRow("comment bomb") << QStringLiteral("bomb_comment.xlsx") << 4
                                  << QStringLiteral("распаковывается в слишком большой объём");
}

void tst_cli::importReadsWorkbooksWithinBounds()
{
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QString, text);
    QProcess process;
    process.setProcessEnvironment(environment());
    // Runs in the child after fork and before exec, so the limits bind only the tool.
    process.setChildProcessModifier([] {
        // Ten seconds of processor time as both soft and hard limit. A run over that is ended by
        // the kernel, which the NormalExit check below turns into a failure.
        const rlimit cpu{10, 10};
        setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
        // Address space is capped at 2 GiB (2 << 30 = 2147483648 bytes). It is skipped under
        // AddressSanitizer, which reserves far more virtual memory than that on its own.
        const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
        setrlimit(RLIMIT_AS, &memory);
#endif
    });
    process.start(QStringLiteral(VESOTREK_CLI_PATH),
                  {QStringLiteral("import"), fixturePath(QStringLiteral("spreadsheets/") + file),
                   QStringLiteral("--json"), QStringLiteral("--mode"), QStringLiteral("3")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Both streams are joined because the expected text may be the JSON result on standard output
    // or the message on standard error.
    const QString out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(process.exitCode() == code, qPrintable(out));
    QVERIFY2(out.contains(text), qPrintable(out));
}

namespace {

// QVERIFY2 returns from this helper only. A failed statement is recorded, but the caller's test
// goes on.
void execOn(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + " " + sql));
}

// The goods catalogue of a test, written straight into a database.
void fillGoods(const QString &folder)
{
    {
        // The inner block destroys the database handle before removeDatabase runs after it, so Qt
        // can drop the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(folder + QStringLiteral("Vesotrek.db"));
        QVERIFY(db.open());
        // Sixty goods with codes 1 to 60, all sharing the same weight bounds and tare. Sixty is
        // chosen so the upload splits into two files.
        for (int i = 1; i <= 60; ++i)
            execOn(db, QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                      "VALUES (0, '%1', 'Товар \"%1\"', 'товар \"%1\"', '490', '510', '5')")
                           .arg(i));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// Log lines without their date and time.
QStringList logMessages(const QString &path)
{
    QStringList messages;
    // Log.txt lines end in CRLF. Each message is taken after its "[SendFileToScales]" tag, and a
    // line without the tag becomes an empty entry. Both logs are treated alike, so the lists still
    // line up.
    for (const QString &line : QString::fromUtf8(fileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        messages << line.section(QStringLiteral("[SendFileToScales]"), 1);
    return messages;
}

// The view fails the test if the window's upload finds no scales or none ticked; both would mean
// the copied register was read wrongly.
class NoView : public UploadView
{
public:
    void showNoScales() override { QFAIL("no scales"); }
    void showNoneTicked() override { QFAIL("none ticked"); }
};

} // namespace

// The goods go out as the window sends them: the same files to each scale, the same Log.txt
// lines; a scale that refuses them and a silent one make exit 1 and are named.
void tst_cli::uploadSendsWhatTheWindowSends()
{
    // Two simulators with distinct codes; the second answers status 500 to set_packTable, so it
    // refuses the goods.
    SimScale taking({QStringLiteral("--code"), QStringLiteral("21")});
    SimScale refusing({QStringLiteral("--code"), QStringLiteral("22"), QStringLiteral("--status-for"),
                       QStringLiteral("set_packTable=500")});
    QVERIFY2(taking.start(), qPrintable(taking.errorText()));
    QVERIFY2(refusing.start(), qPrintable(refusing.errorText()));
    // Added without --port, so the default 5001 is used; the error check below expects silent plus
    // ":5001".
    const QString silent = SimScale::unusedAddress();
    // Exit codes are ignored here: adding the silent scale answers 1, yet its row is kept.
    for (const QString &address : {taking.address(), refusing.address(), silent})
        cli({QStringLiteral("scales"), QStringLiteral("add"), address});
    // The work mode 1 folder. upload goods with no --mode works on it, and its Log.txt is read
    // below.
    const QString folder = m_appData->dataFolder(1);
    fillGoods(folder);
    // Ticks every scale for upload. The JSON answer has one object per scale, so three
    // "upload":true entries.
    const Run ticked = cli({QStringLiteral("scales"), QStringLiteral("tick"), QStringLiteral("upload"),
                            QStringLiteral("all"), QStringLiteral("--json")});
    QVERIFY2(ticked.code == 0, qPrintable(ticked.err));
    QCOMPARE(ticked.out.count(QStringLiteral("\"upload\":true")), 3);

    const Run run = cli({QStringLiteral("upload"), QStringLiteral("goods")});
    // Exit 1: one scale took the goods, while one refused and one was silent.
    QCOMPARE(run.code, 1);
    // The error names the refusing and the silent scale but not the one that took the goods.
    QVERIFY2(!run.err.contains(taking.connection()) && run.err.contains(refusing.connection())
                 && run.err.contains(silent + QStringLiteral(":5001")),
             qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("1 of 3 scales loaded")));
    const auto sent = taking.postedFiles();
    QCOMPARE(sent.size(), 2); // 60 goods: two files of at most 50
    // The tool's log is read before the reference run writes its own elsewhere.
    const QStringList cliLog = logMessages(folder + QStringLiteral("Log.txt"));

    // The window's upload over the same register and catalogue, into a folder of its own.
    QTemporaryDir reference;
    const QString refFolder = reference.path() + QLatin1Char('/');
    // The reference works on a copy of the tool's database, so the register, the ticks and the
    // catalogue are identical.
    QVERIFY(QFile::copy(folder + QStringLiteral("Vesotrek.db"), refFolder + QStringLiteral("Vesotrek.db")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("upload"));
        db.setDatabaseName(refFolder + QStringLiteral("Vesotrek.db"));
        QVERIFY(db.open());
        // Points the window's logging at the reference folder, so its Log.txt can be compared
        // separately.
        Log::configure(refFolder, true);
        UploadContext context;
        context.db = db;
        context.dataFolder = refFolder;
        context.mode = WorkMode::UploadGoods;
        // The same HTTP client and probe the window uses, so both runs post over the same
        // transport.
        context.makeClient = [] { return makeUploadHttpClient(); };
        context.probe = ProbeForUpload;
        NoView view;
        // Sends to all three ticked scales. Only the taking scale records what it receives.
        SaveToScales(context, view);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("upload"));
    // postedFiles keeps everything the simulator received. The first two entries are the tool's,
    // so mid(2) leaves the reference run's two.
    const auto again = taking.postedFiles().mid(2);
    QCOMPARE(again.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // File names and bytes must match pairwise, in sending order.
        QCOMPARE(sent[i].first, again[i].first);
        QCOMPARE(sent[i].second, again[i].second);
    }
    QStringList refLog = logMessages(refFolder + QStringLiteral("Log.txt"));
    // Paths of the reference folder in its log are rewritten to the tool's folder, leaving only
    // real differences.
    refLog.replaceInStrings(refFolder, folder);
    // Guards against two empty logs comparing equal.
    QVERIFY(cliLog.size() > 5);
    QCOMPARE(cliLog, refLog);

    // The trail tells what the tool sent: each file by the hash of the bytes the scale got, and
    // its rows as sent.
    const Run onScale = cli({QStringLiteral("audit"), QStringLiteral("scale"), taking.address()});
    QVERIFY2(onScale.code == 0, qPrintable(onScale.err));
    // Each file sent is named in the trail by the SHA-256 of the exact bytes the simulator
    // received, written in hex.
    for (int i = 0; i < 2; ++i)
        QVERIFY2(onScale.out.contains(
                     QString::fromLatin1(QCryptographicHash::hash(sent[i].second, QCryptographicHash::Sha256).toHex())),
                 qPrintable(onScale.out));
    // The last of the 60 goods appears among the rows listed, so rows from the second file are in
    // the trail too.
    QVERIFY(onScale.out.contains(QStringLiteral("Товар \"60\"")));
    // Nothing reached the silent scale, so the trail query for it fails with 4.
    QCOMPARE(cli({QStringLiteral("audit"), QStringLiteral("scale"), silent}).code, 4);
}

// One poll cycle: a line per scale, the silent one offline, exit 1.
void tst_cli::statusOfOneCycle()
{
    // Status for work mode 2, one JSON object per scale per line.
    const Run run =
        cli({QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--mode"), QStringLiteral("2")});
    // Exit 1 because the silent scale is offline.
    QCOMPARE(run.code, 1);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly two lines for the two registered scales, the answering one first.
    QCOMPARE(lines.size(), 2);
    const QJsonObject answering = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(answering.value(QStringLiteral("connection")).toString(), m_sim->connection());
    QCOMPARE(answering.value(QStringLiteral("online")).toBool(), true);
    QCOMPARE(answering.value(QStringLiteral("code")).toString(), QStringLiteral("12"));
    // The second line is the silent scale and must say offline.
    QCOMPARE(QJsonDocument::fromJson(lines[1].toUtf8()).object().value(QStringLiteral("online")).toBool(), false);
    QVERIFY2(run.err.contains(m_silent), qPrintable(run.err));
}

// While the window of work mode 2 runs, every command on its data folder is refused with exit 3
// and the folder is left as it was.
void tst_cli::refusedWhileTheWindowHoldsTheLock()
{
    // A shop of its own, so the window's lock is not on the shared test root.
    TempAppData appData;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LocalAppData"), appData.root());
    // The offscreen platform lets the window run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VESOTREK_TEST"), QStringLiteral("1"));
    QProcess window;
    window.setProcessEnvironment(env);
    // The window started with "-2", the work mode 2 window named in the comment above.
    window.start(QStringLiteral(VESOTREK_APP_PATH), {QStringLiteral("-2")});
    QVERIFY(window.waitForStarted());
    // The guard kills the window even when a check below fails, so no window outlives the test.
    const auto stop = qScopeGuard([&] {
        window.kill();
        window.waitForFinished();
    });
    // The work mode 2 folder as this process computes it; each refusal message must name it.
    const QString folder = dataFolderFor(WorkMode::DownloadJournal);
    // The window is ready once its lock named "ReportDownload" is held and its database exists.
    // Both are polled for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(InstanceLock().isAlreadyRunning(folder, QStringLiteral("ReportDownload")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("Vesotrek.db")), 30000);

    // Three commands: a download, a listing of mode 2, and a status of mode 5 pointed at the same
    // folder with --data-dir. The lock is refused by folder, not by mode number.
    for (const QStringList &args :
         {QStringList{QStringLiteral("download"), QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo},
          QStringList{QStringLiteral("scales"), QStringLiteral("list"), QStringLiteral("--mode"), QStringLiteral("2")},
          QStringList{QStringLiteral("status"), QStringLiteral("--mode"), QStringLiteral("5"),
                      QStringLiteral("--data-dir"), folder}}) {
        QFile settings(folder + QStringLiteral("Settings.ini"));
        // A Settings.ini that is missing compares equal to itself through the marker text of
        // fileBytes.
        const QByteArray before = fileBytes(settings.fileName());
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(VESOTREK_CLI_PATH), args);
        QVERIFY(run.waitForFinished(60000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        // Exit 3 marks a locked folder; the message is one line naming the folder and saying it is
        // in use.
        QCOMPARE(run.exitCode(), 3);
        QVERIFY2(err.count(QLatin1Char('\n')) == 1 && err.contains(QStringLiteral("in use")) && err.contains(folder),
                 qPrintable(err));
        QCOMPARE(fileBytes(settings.fileName()), before);
    }
    // Another mode's folder is free.
    QProcess other;
    other.setProcessEnvironment(env);
    // Work mode 4 has a different folder, which the window does not lock.
    other.start(QStringLiteral(VESOTREK_CLI_PATH),
                {QStringLiteral("scales"), QStringLiteral("list"), QStringLiteral("--mode"), QStringLiteral("4")});
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitCode(), 0);
}

// A run of the tool holds the lock as the window does: a second run waits for nobody and is refused.
void tst_cli::refusedWhileAnotherRunHoldsTheLock()
{
    // The simulator answers its journal request after 4000 ms, so the first run is still
    // mid-download while the second one starts.
    SimScale slow({QStringLiteral("--journal"), QStringLiteral("10"), QStringLiteral("--code"), QStringLiteral("12"),
                   QStringLiteral("--delay-for"), QStringLiteral("get_reportTable=4000")});
    QVERIFY2(slow.start(), qPrintable(slow.errorText()));
    TempAppData appData;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LocalAppData"), appData.root());
    const QString folder = dataFolderFor(WorkMode::DownloadJournal);
    // The folder is created up front so both runs find it.
    QVERIFY(QDir().mkpath(folder));
    // Starts a run with the shop's environment and returns whether it started.
    const auto start = [&](QProcess &process, const QStringList &args) {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VESOTREK_CLI_PATH), args);
        return process.waitForStarted();
    };
    QProcess add;
    QVERIFY(start(add, {QStringLiteral("scales"), QStringLiteral("add"), slow.address(), QStringLiteral("--mode"),
                        QStringLiteral("2")}));
    QVERIFY(add.waitForFinished(60000));
    QCOMPARE(add.exitCode(), 0);

    QProcess first;
    QVERIFY(start(first, {QStringLiteral("download"), QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo,
                          QStringLiteral("--scales"), QStringLiteral("12")}));
    // The first run holds the lock once it asks the scale for its journal.
    QTRY_VERIFY_WITH_TIMEOUT(slow.requestLog().join('\n').contains(QStringLiteral("get_reportTable")), 30000);
    QProcess second;
    QVERIFY(start(second, {QStringLiteral("report"), QStringLiteral("goods"), QStringLiteral("--output"),
                           m_out.filePath(QStringLiteral("never.json"))}));
    QVERIFY(second.waitForFinished(60000));
    // Exit 3 without waiting for the first run: it finishes within the wait even though the first
    // run is still downloading.
    QCOMPARE(second.exitCode(), 3);
    QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("never.json"))));
    QVERIFY(first.waitForFinished(60000));
    // The first run completes normally, with its single answering scale.
    QCOMPARE(first.exitCode(), 0);
}

// What the runs above did is in the trail; verification says how much it checked, and names the
// first event that was edited behind the program's back.
void tst_cli::auditTrailOfTheRuns()
{
    // Verifies the whole trail left by the runs of the earlier tests; a clean trail gives 0 and a
    // count of events checked.
    const Run clean = cli({QStringLiteral("audit"), QStringLiteral("verify")});
    QVERIFY2(clean.code == 0, qPrintable(clean.err));
    QVERIFY2(clean.out.contains(QStringLiteral("events checked")), qPrintable(clean.out));
    const Run checkpoint = cli({QStringLiteral("audit"), QStringLiteral("checkpoint")});
    QVERIFY2(checkpoint.code == 0, qPrintable(checkpoint.err));
    // The first line of the checkpoint output is the path of the checkpoint file.
    const QString file = checkpoint.out.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(cli({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--checkpoint"), file}).code, 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        // The archive database lies under the test root, shared by the work modes.
        db.setDatabaseName(m_appData->root() + QStringLiteral("/Lintor/Vesotrek/Archive/Archive.db"));
        QVERIFY(db.open());
        // Dropping the trigger that refuses updates of the events lets the edit below be written
        // directly in SQLite.
        execOn(db, QStringLiteral("DROP TRIGGER auditEventNoUpdate"));
        // Changes a field of the event with sequence number 2.
        execOn(db, QStringLiteral("UPDATE auditEvent SET osUser = 'someone-else' WHERE seq = 2"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
    const Run caught = cli({QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--checkpoint"), file});
    // The edited trail fails verification with 1, and the error names event 2 as the first one
    // edited.
    QCOMPARE(caught.code, 1);
    QVERIFY2(caught.err.contains(QStringLiteral("event 2 ")), qPrintable(caught.err));
}

// The downloads of the run went into the workstation's archive; downloading the same period again
// adds nothing, and the archive's journal export is the journal's own.
void tst_cli::archiveKeepsEveryDownloadOnce()
{
    TempAppData shop;
    // Every cli() call of this test now runs in the new shop; the guard puts the shared root back
    // afterwards.
    m_otherRoot = shop.root();
    const auto back = qScopeGuard([this] { m_otherRoot.clear(); });
    // The same answering scale is registered again, in this shop's mode 2 register.
    Run run = cli({QStringLiteral("scales"), QStringLiteral("add"), m_sim->address(), QStringLiteral("--mode"),
                   QStringLiteral("2")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList period{QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo};
    const QStringList download =
        QStringList{QStringLiteral("download"), QStringLiteral("--scales"), QStringLiteral("all")} + period;
    run = cli(download);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The second download of the same period must also succeed, adding no rows.
    run = cli(download);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The summary reports that all 700 registrations were already in the archive, and nothing goes
    // to standard error.
    QVERIFY2(run.out.contains(QStringLiteral("уже были в архиве: 700")) && run.err.isEmpty(),
             qPrintable(run.out + run.err));
    run = cli({QStringLiteral("archive"), QStringLiteral("status"), QStringLiteral("--json")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // The archive holds 700 rows, all from scale 12, stored under the shop's root. The path is in
    // native separators.
    QCOMPARE(status.value(QStringLiteral("rows")).toInt(), 700);
    QCOMPARE(status.value(QStringLiteral("scales")).toVariant().toStringList(), QStringList{QStringLiteral("12")});
    QVERIFY(status.value(QStringLiteral("location")).toString().startsWith(QDir::toNativeSeparators(shop.root())));

    const QString path = m_out.filePath(QStringLiteral("archive-journal.json"));
    // Exports the archive's journal over the same period.
    run = cli(QStringList{QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("journal"),
                          QStringLiteral("--output"), path}
              + period);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QString expected = m_out.filePath(QStringLiteral("journal-expected.json"));
    SilentProgress progress;
    // The window's export of the 700-row reference journal must equal the archive's export byte
    // for byte.
    ExportJournalJson(Db::mainConnection(), expected, progress);
    QCOMPARE(fileBytes(path), fileBytes(expected));

    // The statistics count every archived registration once.
    run = cli({QStringLiteral("archive"), QStringLiteral("stats"), QStringLiteral("--json")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    qint64 counted = 0;
    // One JSON object per line. Summing the count field over all lines must give 700, so no
    // registration is counted twice.
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        counted += QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("Количество, шт.")).toInteger();
    QCOMPARE(counted, qint64(700));

    // Gaps: none in the scale's journal; a journal of scale 99 that lost its registrations 3 and 4
    // makes a nightly job fail.
    run = cli({QStringLiteral("archive"), QStringLiteral("gaps")});
    QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
    // With no gap the output is exactly this one line.
    QCOMPARE(run.out, QStringLiteral("archive gaps: none\n"));
    const QString journal = m_out.filePath(QStringLiteral("gap.json"));
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray rows;
    // Registrations 1, 2 and 5, so 3 and 4 are missing. The number also fills the minute: number 5
    // becomes "2024-03-07 10:05:00".
    for (int number : {1, 2, 5}) {
        if (!rows.isEmpty())
            rows += ',';
        rows += QStringLiteral("{\"id\":%1,\"number\":%1,\"datetime\":\"2024-03-07 10:0%1:00\",\"scalesCode\":\"99\","
                               "\"packCode\":\"5\",\"weightGr\":500,\"minGr\":490,\"maxGr\":510}")
                    .arg(number)
                    .toUtf8();
    }
    // The journal shape the import reads: an object with a "reportTable" array.
    file.write("{\"reportTable\":[" + rows + "]}");
    file.close();
    // The import with no --mode uses the work mode 3 folder, while the archive is shared, so scale
    // 99 appears in the gap search.
    run = cli({QStringLiteral("import"), journal});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = cli({QStringLiteral("archive"), QStringLiteral("gaps")});
    // A gap makes the command exit 1, so a nightly job fails on it.
    QCOMPARE(run.code, 1);
    // The row reads: scale 99, missing 3-4, count 2, between the registration at 10:02 and the one
    // at 10:05.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("99 +3-4 +2 +07.03.2024 10:02:00 +07.03.2024 10:05:00"))),
             qPrintable(run.out));
    // A period that ends before the gap finds none.
    run = cli({QStringLiteral("archive"), QStringLiteral("gaps"), QStringLiteral("--from"),
               QStringLiteral("2024-03-07 10:00:00"), QStringLiteral("--to"), QStringLiteral("2024-03-07 10:04:00")});
    QCOMPARE(run.code, 0);
}

void tst_cli::outputFollowsTheWindowsFormat_data()
{
    QTest::addColumn<QStringList>("environment"); // besides LocalAppData and HOME
    QTest::addColumn<QString>("kept");            // the locale whose format the window kept; none
    QTest::addColumn<QString>("zone");            // the window's time zone kept with it
    QTest::newRow("empty environment, as cron") << QStringList{} << QString() << QString();
    QTest::newRow("C locale") << QStringList{"LC_ALL=C", "LANG=C"} << QString() << QString();
    QTest::newRow("English caller") << QStringList{"LANG=en_US.UTF-8", "LC_NUMERIC=en_US.UTF-8"} << QString()
                                    << QString();
    QTest::newRow("German caller") << QStringList{"LC_ALL=de_DE.UTF-8"} << QString() << QString();
    QTest::newRow("kept English window, empty environment") << QStringList{} << QStringLiteral("en_US") << QString();
    QTest::newRow("kept English window, Russian caller")
        << QStringList{"LANG=ru_RU.UTF-8"} << QStringLiteral("en_US") << QString();
    // A day and two hours apart: the stamp of a workbook would name another date and hour.
    QTest::newRow("kept zone, caller in another")
        << QStringList{"TZ=Etc/GMT+12"} << QStringLiteral("ru_RU") << QStringLiteral("Pacific/Kiritimati");
}

// What the tool writes does not depend on the environment it was started with: a journal file
// imported and saved again, and a report of it, come out byte for byte as the window's functions
// write them in the format the window's start kept, or in the program's own before any window
// has started.
void tst_cli::outputFollowsTheWindowsFormat()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, kept);
    QFETCH(QString, zone);
    // The format of the kept locale or the program's Russian one, with the row's zone placed in
    // it.
    UserFormat format = kept.isEmpty() ? UserFormat::russian() : UserFormat::fromLocale(QLocale(kept));
    format.timeZoneId = zone;
    // Removes the kept format file and restores the Russian format, so the next row and the next
    // test start from the state before any window.
    const auto restore = qScopeGuard([] {
        QFile::remove(userFormatFile());
        setUserFormat(UserFormat::russian());
    });
    // Only rows with a kept locale write the format file; the others test the tool with no window
    // format kept.
    if (!kept.isEmpty())
        QVERIFY(saveUserFormat(format, userFormatFile()));
    // Sets the same format in this process, so the reference functions below write in it.
    setUserFormat(format);
    const QString fixture = fixturePath(QStringLiteral("journal/four_registrations.json"));
    const QString journalPath = m_out.filePath(QStringLiteral("format-journal.json"));
    const QString goodsPath = m_out.filePath(QStringLiteral("format-goods.json"));
    const QString workbookPath = m_out.filePath(QStringLiteral("format-goods.xlsx"));

    // Starts empty, so no variable of this process reaches the tool; only LocalAppData, HOME and
    // the row's variables are given.
    QProcessEnvironment env; // nothing of this process's
    env.insert(QStringLiteral("LocalAppData"), m_appData->root());
    env.insert(QStringLiteral("HOME"), m_out.path());
    // Each entry is split at '=' into name and value.
    for (const QString &variable : environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    // Four runs in this order: the import first, because the export and the two reports read the
    // journal it loads into the work mode 3 folder.
    for (const QStringList &args :
         {QStringList{QStringLiteral("import"), fixture},
          QStringList{QStringLiteral("export"), QStringLiteral("journal"), QStringLiteral("--mode"),
                      QStringLiteral("3"), QStringLiteral("--output"), journalPath},
          QStringList{QStringLiteral("report"), QStringLiteral("goods"), QStringLiteral("--mode"), QStringLiteral("3"),
                      QStringLiteral("--output"), goodsPath},
          QStringList{QStringLiteral("report"), QStringLiteral("goods"), QStringLiteral("--mode"), QStringLiteral("3"),
                      QStringLiteral("--output"), workbookPath}}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VESOTREK_CLI_PATH), args);
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(err));
        // A clean run writes nothing to standard error in any environment.
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // The window's functions on a database of their own, in the same format.
    QTemporaryDir reference;
    const QString folder = reference.path() + QLatin1Char('/');
    // The reference uses a fresh database, so the only registrations in it are the fixture's four.
    Db::CreateDatabase(folder);
    const QString expectedJournal = reference.filePath(QStringLiteral("journal.json"));
    const QString expectedGoods = reference.filePath(QStringLiteral("goods.json"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("format"));
        db.setDatabaseName(folder + QStringLiteral("Vesotrek.db"));
        QVERIFY(db.open());
        SilentProgress progress;
        // The fixture stores 4 registrations through the window's import function.
        QCOMPARE(ImportJournalFiles(db, {fixture}, progress).stored, 4);
        ExportJournalJson(db, expectedJournal, progress);
        MakeGoodsReport(db, QStringLiteral("<Все>"), progress);
        ExportGoodsReportJson(db, expectedGoods, progress);
        // The journal's kilogram texts, as the grid and the workbooks show them.
        QSqlDatabase tool = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("format-tool"));
        // The work mode 3 folder, where the tool's import loaded the journal.
        tool.setDatabaseName(m_appData->dataFolder(3) + QStringLiteral("Vesotrek.db"));
        QVERIFY(tool.open());
        // The journal's kilogram column must read the same in both databases.
        const QStringList kilograms = tableRowTexts(tool, QStringLiteral("reportTable"), QStringLiteral("weightKg"));
        QCOMPARE(kilograms, tableRowTexts(db, QStringLiteral("reportTable"), QStringLiteral("weightKg")));
        // One weight shows as 0.480 under the kept English format and as 0,480 otherwise,
        // including every row with no kept format.
        QVERIFY(kilograms.contains(kept == QLatin1String("en_US") ? QStringLiteral("0.480") : QStringLiteral("0,480")));
        tool.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("format-tool"));
    QSqlDatabase::removeDatabase(QStringLiteral("format"));
    QCOMPARE(fileBytes(journalPath), fileBytes(expectedJournal));
    const QByteArray goods = fileBytes(goodsPath);
    QCOMPARE(goods, fileBytes(expectedGoods));
    // The kilograms carry the kept separator: "0,985" in the Russian format, "0.985" in the English.
    const QString separator = kept == QLatin1String("en_US") ? QStringLiteral("\\.") : QStringLiteral(",");
    QVERIFY2(QString::fromUtf8(goods).contains(
                 QRegularExpression(QStringLiteral("\"sumWeight\": *\"\\d+%1\\d{3}\"").arg(separator))),
             goods.constData());

    // The workbook is stamped with the time of the window's zone, not the caller's.
    if (zone.isEmpty())
        return;
    // The workbook is searched for its stamp cell. The outer loop stops at the first row that
    // holds one.
    const SheetData sheet = SheetReader::readUsedRange(workbookPath);
    QString stamp;
    for (int r = 0; r < sheet.rowCount() && stamp.isEmpty(); ++r)
        for (int c = 0; c < sheet.columnCount(); ++c)
            if (sheet.text(r, c).startsWith(QStringLiteral("Дата формирования документа: ")))
                stamp = sheet.text(r, c).section(QStringLiteral(": "), 1);
    // The stamp is a wall-clock time with no zone.
    QDateTime stamped = QDateTime::fromString(stamp, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QVERIFY2(stamped.isValid(), qPrintable(stamp));
    // The stamp is read as a time in the kept zone. If the tool had stamped in the caller's zone,
    // it would be about 26 hours off.
    stamped = QDateTime(stamped.date(), stamped.time(), QTimeZone(zone.toUtf8()));
    // The file's modification time is a real instant; stamp and file must lie within two minutes
    // of each other.
    const QDateTime made = QFileInfo(workbookPath).lastModified();
    QVERIFY2(qAbs(stamped.secsTo(made)) < 120, qPrintable(stamp + " / " + made.toUTC().toString(Qt::ISODate)));
}

void tst_cli::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a part of standard output
    QTest::addColumn<QString>("err"); // a part of standard error; empty: nothing there
    const QStringList period{QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo};
    // Data functions run after initTestCase, so m_sim and m_silent already hold their addresses
    // here.
    QTest::newRow("0 done") << QStringList{"scales", "list", "--mode", "2"} << QString() << 0 << m_sim->connection()
                            << QString();
    // With the "task scale" setup the answering scale joins the work mode 4 register, ticked for
    // upload, with no task chosen. The upload skips it and still exits 0.
    QTest::newRow("0 upload tasks, no task chosen")
        << QStringList{"upload", "tasks"} << QStringLiteral("task scale") << 0
        << QStringLiteral("upload tasks: 0 of 1 scales loaded, 1 skipped with no task chosen (%1)").arg(m_sim->connection())
        << QString();
    // A probe of mode 2 answers for the simulator and reports the silent scale, so the exit is 1.
    QTest::newRow("1 some scales failed") << QStringList{"scales", "probe", "--mode", "2"} << QString() << 1
                                          << m_sim->connection() << m_silent + QStringLiteral(":5001 does not answer");
    QTest::newRow("2 usage") << QStringList{"scales", "add", "--mode", "2"} << QString() << 2 << QString()
                             << QStringLiteral("give one address");
    // With the "lock" setup this process holds the folder's lock, so the tool refuses with 3.
    QTest::newRow("3 locked") << QStringList{"download", "--scales", "all"} + period << QStringLiteral("lock") << 3
                              << QString() << QStringLiteral("in use");
    // A download from the silent scale alone imports nothing and fails with 4, keeping the
    // previous journal.
    QTest::newRow("4 no scale answered")
        << QStringList{"download", "--scales", m_silent} + period << QString() << 4 << QString()
        << QStringLiteral("no scale answered; nothing was imported and the journal of %1 is kept").arg(cliFolder());
}

// Each exit code as the README has it, and the journal of the last download kept whatever
// happened: none of these runs may empty it.
void tst_cli::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // The tool's mode 2 journal is opened before the run; the guard drops the connection when the
    // row ends.
    QSqlDatabase tool = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal"));
    const auto close = qScopeGuard([&] {
        tool = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    });
    tool.setDatabaseName(cliFolder() + QStringLiteral("Vesotrek.db"));
    QVERIFY(tool.open());
    const QStringList journal = tableRows(tool, QStringLiteral("reportTable"));
    // All 700 registrations of the first download must be present before the run.
    QCOMPARE(journal.size(), 700);

    // The lock object lives until the row ends. A false answer means no one held the lock, and
    // this process keeps it from then on.
    InstanceLock lock;
    if (setup == QLatin1String("lock"))
        QVERIFY(!lock.isAlreadyRunning(cliFolder(), QStringLiteral("ReportDownload")));
    if (setup == QLatin1String("task scale")) {
        // A scale of the task upload whose selector names no task: the window passes it over.
        const QString mode4 = QStringLiteral("4");
        // Registers and ticks the answering scale in the work mode 4 register, so upload tasks has
        // one scale to pass over.
        QCOMPARE(cli({"scales", "add", m_sim->address(), "--mode", mode4}).code, 0);
        QCOMPARE(cli({"scales", "tick", "upload", "all", "--mode", mode4}).code, 0);
    }

    const Run run = cli(args);
    QVERIFY2(run.code == code, qPrintable(QString::number(run.code) + ": " + run.err));
    QVERIFY2(run.out.contains(out), qPrintable(run.out));
    // An empty expected error means standard error must be empty, not merely free of some text.
    if (err.isEmpty())
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    else
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    // Every line on standard error carries the program prefix.
    for (const QString &line : run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(QStringLiteral("vesotrek-cli: ")), qPrintable(line));
    // The journal must be exactly as before the run, whatever the exit code.
    QCOMPARE(tableRows(tool, QStringLiteral("reportTable")), journal);
}

// Runs with a core application and no GUI, so the test process needs no display either.
QTEST_GUILESS_MAIN(tst_cli)
#include "tst_cli.moc"
