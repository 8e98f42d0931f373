// Journal to .xlsx: 500 000 rows written by the streaming workbook writer on the window's path
// (its progress panel on an offscreen window, every step handling the window's events). The
// export runs in a child process of its own so that its peak resident memory is measured alone.
#include "Bench.h"
#include "JournalExportBench.h"

#include "base/UserFormat.h"
#include "base/ui/ProgressPanel.h"
#include "output/JournalSpreadsheet.h"
#include "sheet/Spreadsheet.h"

#include <QFileInfo>
#include <QLocale>

namespace {

constexpr const char *kChildName = "export_xlsx_500k_child";

// Runs in the child: export the journal of the given database and hand back the seconds it took.
void runChild()
{
    const QString folder = JournalExportBench::childFolder();
    if (folder.isEmpty())
        return; // only meaningful as the child of export_xlsx_500k
    setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    Spreadsheet::setOpener([](const QString &) { return true; });
    QSqlDatabase db = JournalExportBench::openBenchDatabase(folder, QStringLiteral("bench-child"));
    Bench::WindowProgress window;
    const Bench::Stopwatch watch;
    ExportJournalSpreadsheet(db, folder + QStringLiteral("journal.xlsx"), QStringLiteral("Журнал взвешиваний"),
                             window.panel());
    JournalExportBench::reportChildSeconds(folder, watch.wall(), watch.processor());
}

void runParent()
{
    qint64 bytes = 0;
    const JournalExportBench::ChildResult result =
        JournalExportBench::runExportInChild(kChildName, [&](const QString &folder) {
            bytes = QFileInfo(folder + QStringLiteral("journal.xlsx")).size();
        });
    if (!result.ok)
        return;
    Bench::report("export_xlsx_500k", result.seconds, "s");
    Bench::report("export_xlsx_500k_cpu", result.cpuSeconds, "s");
    Bench::report("export_xlsx_500k_peak", result.peakMb, "MB");
    Bench::report("export_xlsx_500k_size", double(bytes) / 1e6, "MB");
}

} // namespace

VESOTREK_BENCHMARK("export_xlsx_500k", [] { runParent(); });
VESOTREK_BENCHMARK(kChildName, [] { runChild(); });
