// Journal to JSON: 500 000 rows, as the window writes them (its progress panel on an offscreen
// window). The export runs in a child process of its own so that its peak resident memory is
// measured alone; the yardsticks are a plain buffered write of the very bytes it wrote, and the
// same write flushed to the disk before it is closed (the export does so before its rename).
#include "Bench.h"
#include "JournalExportBench.h"

#include "base/ui/ProgressPanel.h"
#include "output/JsonExport.h"

#include <QFile>

namespace {

constexpr const char *kChildName = "export_json_500k_child";

void runChild()
{
    const QString folder = JournalExportBench::childFolder();
    if (folder.isEmpty())
        return; // only meaningful as the child of export_json_500k
    QSqlDatabase db = JournalExportBench::openBenchDatabase(folder, QStringLiteral("bench-child"));
    Bench::WindowProgress window;
    const Bench::PrivatePeak privatePeak;
    const Bench::Stopwatch watch;
    ExportJournalJson(db, folder + QStringLiteral("journal.json"), window.panel());
    JournalExportBench::reportChildSeconds(folder, watch.wall(), watch.processor(), privatePeak.mb());
}

void runParent()
{
    double plainWrite = 0;
    double durableWrite = 0;
    qint64 bytes = 0;
    const JournalExportBench::ChildResult result =
        JournalExportBench::runExportInChild(kChildName, [&](const QString &folder) {
            QFile written(folder + QStringLiteral("journal.json"));
            if (!written.open(QIODevice::ReadOnly))
                return;
            const QByteArray data = written.readAll();
            bytes = data.size();
            plainWrite = JournalExportBench::plainBufferedWrite(folder, data);
            durableWrite = JournalExportBench::plainBufferedWrite(folder, data, true);
        });
    if (!result.ok)
        return;
    Bench::report("export_json_500k", result.seconds, "s");
    Bench::report("export_json_500k_cpu", result.cpuSeconds, "s");
    // The resident peak counts the database file too: the export reads it through a memory map.
    Bench::report("export_json_500k_peak", result.peakMb, "MB");
    Bench::report("export_json_500k_peak_private", result.privatePeakMb, "MB");
    Bench::report("export_json_500k_size", double(bytes) / 1e6, "MB");
    Bench::report("plain_write_json_500k", plainWrite, "s");
    // The export makes its file durable before it renames it; so does the second yardstick.
    Bench::report("plain_write_durable_json_500k", durableWrite, "s");
    if (plainWrite > 0)
        Bench::reportRatio("export_json_500k", "plain_write", result.seconds / plainWrite);
    if (durableWrite > 0)
        Bench::reportRatio("export_json_500k", "plain_write_durable", result.seconds / durableWrite);
}

} // namespace

VESOTREK_BENCHMARK("export_json_500k", [] { runParent(); });
VESOTREK_BENCHMARK(kChildName, [] { runChild(); });
