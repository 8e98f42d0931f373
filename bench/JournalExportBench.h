#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

#include <sys/resource.h>

// What the journal export benchmarks share: the 500 000-row journal in a database of a temporary
// folder, and a child process that runs only the export, so its peak memory is measured alone.
namespace JournalExportBench {

inline constexpr int kRows = 500000;

QSqlDatabase openBenchDatabase(const QString &folder, const QString &connection);

// 500 000 registrations from 4 scales, 300 operators and 500 goods, one to ninety seconds apart.
void fillJournal(const QSqlDatabase &db);

struct ChildResult {
    bool ok = false;
    double seconds = 0;       // what the child measured around the export alone: wall time
    double cpuSeconds = 0;    // and processor time
    double peakMb = 0;        // the child's maximum resident size
    double privatePeakMb = 0; // its most private memory, when the child measured it (else 0)
};

// Builds the journal in a fresh folder, runs `vesotrek-bench <childName>` with the folder in
// VESOTREK_BENCH_FOLDER, and reads back its times and its peak resident memory. `afterChild`
// runs in the parent while the folder (and what the child wrote into it) still exists.
ChildResult runExportInChild(const char *childName, const std::function<void(const QString &folder)> &afterChild = {});

// Runs `vesotrek-bench <childName>` with the folder in VESOTREK_BENCH_FOLDER and waits for it;
// gives its wait status and fills its resource use (peak resident size, processor time).
int spawnChild(const char *childName, const QString &folder, struct rusage *usage);

// In the child: the folder handed over by the parent (empty when run on its own).
QString childFolder();
// In the child: hands the wall and processor seconds back to the parent, and the most private
// memory when it was sampled (see Bench::PrivatePeak).
void reportChildSeconds(const QString &folder, double seconds, double cpuSeconds, double privatePeakMb = 0);

// The yardstick of a file export: the same bytes written by a plain buffered write (stdio, 64 KB
// at a time) to a new file of the folder. Gives the wall seconds. `durable`: the file is also
// flushed to the disk before it is closed, as the exports do before they rename it into place.
double plainBufferedWrite(const QString &folder, const QByteArray &bytes, bool durable = false);

} // namespace JournalExportBench
