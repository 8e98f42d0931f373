// The program's own peak memory while it does what a shop does with a day's journals from the
// window: download 500 000 registrations from four simulated scales on loopback, import them,
// and save the journal as a workbook, with the window's progress panel on an offscreen window.
// All of it runs in one child process, whose maximum resident size is the figure.
#include "Bench.h"
#include "JournalExportBench.h"

#include "base/UserFormat.h"
#include "base/ui/ProgressPanel.h"
#include "db/Database.h"
#include "journal/JournalDownload.h"
#include "output/JournalSpreadsheet.h"
#include "sheet/Spreadsheet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Registered at the end of this file; the parent launches it through spawnChild.
constexpr const char *kChildName = "window_peak_500k_child";
constexpr int kScales = 4;
// 4 scales × 125 000 = 500 000 registrations in all.
constexpr int kPerScale = 125000;
// Loopback addresses of their own, apart from the status benchmark's fleet.
const QString kFirst = QStringLiteral("127.0.3.1");
// With kFirst this spans four addresses, one per scale in kScales.
const QString kLast = QStringLiteral("127.0.3.4");
constexpr int kPort = 5001;

// Each simulated scale serves a journal of kPerScale registrations on kPort. The wait for "READY"
// allows 60 s, for building those journals.
bool startFleet(QProcess &fleet)
{
    const QString program = QStringLiteral(VESOTREK_SCALE_SIM_PATH);
    if (program.isEmpty())
        return false;
    fleet.start(program, {QStringLiteral("--fleet"), kFirst + QLatin1Char('-') + kLast, QStringLiteral("--port"),
                          QString::number(kPort), QStringLiteral("--journal"), QString::number(kPerScale),
                          QStringLiteral("--no-udp")});
    if (!fleet.waitForStarted(10000))
        return false;
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("READY") && waited.elapsed() < 60000 && fleet.state() == QProcess::Running) {
        fleet.waitForReadyRead(200);
        out += fleet.readAllStandardOutput();
    }
    return out.contains("READY");
}

// Does the whole download, import and save in the child. An empty folder means it was not launched
// by runParent, and it does nothing.
void runChild()
{
    const QString folder = JournalExportBench::childFolder();
    if (folder.isEmpty())
        return; // only meaningful as the child of window_peak_500k
    setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    // The opener is replaced by one that returns true without opening anything.
    Spreadsheet::setOpener([](const QString &) { return true; });
    QSqlDatabase db = Db::openMainConnection(folder);
    Bench::WindowProgress window;

    const Bench::Stopwatch download;
    // The period runs from 2000-01-01 00:00 to 2099-12-31 23:59:59, so it takes in every
    // registration dated in those years.
    const DownloadPeriod period{QDate(2000, 1, 1), QTime(0, 0), QDate(2099, 12, 31), QTime(23, 59, 59)};
    const DownloadOutcome outcome = DownloadAndImportJournals(db, folder, period, window.panel());
    // Both download figures are read before the save stopwatch starts.
    const double downloadWall = download.wall(), downloadCpu = download.processor();

    const Bench::Stopwatch save;
    ExportJournalSpreadsheet(db, folder + QStringLiteral("journal.xlsx"), QStringLiteral("Журнал взвешиваний"),
                             window.panel());
    const double saveWall = save.wall(), saveCpu = save.processor();

    // Six space-separated fields: download wall, download CPU, save wall, save CPU, stored count
    // and peak resident MB. runParent reads them by these positions, 0 to 5.
    QFile out(folder + QStringLiteral("elapsed.txt"));
    if (out.open(QIODevice::WriteOnly))
        out.write(QByteArray::number(downloadWall, 'f', 3) + ' ' + QByteArray::number(downloadCpu, 'f', 3) + ' '
                  + QByteArray::number(saveWall, 'f', 3) + ' ' + QByteArray::number(saveCpu, 'f', 3) + ' '
                  + QByteArray::number(outcome.import.stored) + ' '
                  + QByteArray::number(Bench::peakResidentMb(), 'f', 1));
    // The local handle is released before the main connection closes.
    db = QSqlDatabase();
    Db::closeMainConnection();
}

void runParent()
{
    QProcess fleet;
    if (!startFleet(fleet)) {
        std::fprintf(stderr, "window_peak_500k: the simulated scales did not start\n");
        return;
    }
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Db::CreateDatabase(folder);
    {
        QSqlDatabase db = JournalExportBench::openBenchDatabase(folder, QStringLiteral("bench-parent"));
        QSqlQuery insert(db);
        // The four scales are used for registrations, with codes "1" to "4", at 127.0.3.i:5001.
        insert.prepare(QStringLiteral("INSERT INTO scales (usedForRegs, connection, scalesCode, isOnline, regsStatus) "
                                      "VALUES (1, ?, ?, '', '')"));
        for (int i = 1; i <= kScales; ++i) {
            insert.addBindValue(QStringLiteral("127.0.3.%1:%2").arg(i).arg(kPort));
            insert.addBindValue(QString::number(i));
            insert.exec();
        }
        db.close();
    }
    // Closed and removed so the parent holds no connection to the file while the child works.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-parent"));

    rusage usage{};
    const int status = JournalExportBench::spawnChild(kChildName, folder, &usage);
    // The simulated scales are stopped as soon as the child returns, whatever its outcome.
    fleet.kill();
    fleet.waitForFinished(5000);
    QFile elapsed(folder + QStringLiteral("elapsed.txt"));
    // Nothing is reported unless the child exited normally with status 0 and left its file.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !elapsed.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "window_peak_500k: the child failed\n");
        return;
    }
    // value(i) yields an empty array for a missing field, which reads as 0 in the reports.
    const QList<QByteArray> figures = elapsed.readAll().split(' ');
    std::fprintf(stderr, "window_peak_500k: %lld registrations downloaded and imported\n", figures.value(4).toLongLong());
    Bench::report("window_download_import_500k", figures.value(0).toDouble(), "s");
    Bench::report("window_download_import_500k_cpu", figures.value(1).toDouble(), "s");
    Bench::report("window_export_xlsx_500k", figures.value(2).toDouble(), "s");
    Bench::report("window_export_xlsx_500k_cpu", figures.value(3).toDouble(), "s");
    Bench::report("window_peak_500k", figures.value(5).toDouble(), "MB");
}

} // namespace

VESOTREK_BENCHMARK("window_peak_500k", [] { runParent(); });
VESOTREK_BENCHMARK(kChildName, [] { runChild(); });
