// Journal to JSON: 500 000 rows appended to the file a chunk at a time. The export runs in a
// child process of its own so that its peak resident memory is measured alone.
#include "Bench.h"
#include "JournalExportBench.h"

#include "base/Progress.h"
#include "output/JsonExport.h"

#include <QElapsedTimer>

namespace {

constexpr const char *kChildName = "export_json_500k_child";

void runChild()
{
    const QString folder = JournalExportBench::childFolder();
    if (folder.isEmpty())
        return;   // only meaningful as the child of export_json_500k
    QSqlDatabase db = JournalExportBench::openBenchDatabase(folder, QStringLiteral("bench-child"));
    SilentProgress progress;
    QElapsedTimer timer;
    timer.start();
    ExportJournalJson(db, folder + QStringLiteral("journal.json"), progress);
    JournalExportBench::reportChildSeconds(folder, timer.nsecsElapsed() / 1e9);
}

void runParent()
{
    const JournalExportBench::ChildResult result = JournalExportBench::runExportInChild(kChildName);
    if (!result.ok)
        return;
    Bench::report("export_json_500k", result.seconds, "s");
    Bench::report("export_json_500k_peak", result.peakMb, "MB");
}

} // namespace

VESOTREK_BENCHMARK("export_json_500k", [] { runParent(); });
VESOTREK_BENCHMARK(kChildName, [] { runChild(); });
