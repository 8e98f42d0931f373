// Journal to .xlsx: 500 000 rows written by the streaming workbook writer. The export runs in a
// child process of its own so that its peak resident memory is measured alone.
#include "Bench.h"
#include "JournalExportBench.h"

#include "base/Progress.h"
#include "output/JournalSpreadsheet.h"
#include "output/Spreadsheet.h"

#include <QElapsedTimer>
#include <QLocale>

namespace {

constexpr const char *kChildName = "export_xlsx_500k_child";

// Runs in the child: export the journal of the given database and hand back the seconds it took.
void runChild()
{
    const QString folder = JournalExportBench::childFolder();
    if (folder.isEmpty())
        return;   // only meaningful as the child of export_xlsx_500k
    Spreadsheet::setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    Spreadsheet::setOpener([](const QString &) { return true; });
    QSqlDatabase db = JournalExportBench::openBenchDatabase(folder, QStringLiteral("bench-child"));
    SilentProgress progress;
    QElapsedTimer timer;
    timer.start();
    ExportJournalSpreadsheet(db, folder + QStringLiteral("journal.xlsx"), QStringLiteral("Журнал взвешиваний"), progress);
    JournalExportBench::reportChildSeconds(folder, timer.nsecsElapsed() / 1e9);
}

void runParent()
{
    const JournalExportBench::ChildResult result = JournalExportBench::runExportInChild(kChildName);
    if (!result.ok)
        return;
    Bench::report("export_xlsx_500k", result.seconds, "s");
    Bench::report("export_xlsx_500k_peak", result.peakMb, "MB");
}

} // namespace

VESOTREK_BENCHMARK("export_xlsx_500k", [] { runParent(); });
VESOTREK_BENCHMARK(kChildName, [] { runChild(); });
